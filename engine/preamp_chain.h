#pragma once

#include "engine/output_coupling.h"
#include "engine/preamp_engine.h"
#include "engine/ramped_biquad.h"
#include "models/triode_step.h"

namespace fernwick {

// What the signal path needs of the controls for one sample: the three
// sections' coefficients, the smoothed bright value, the volume pot's ratio
// and the boost of the smoothed gain, and the smoothed output level.
struct SampleControls {
    const BiquadCoefficients& toneLow;
    const BiquadCoefficients& toneHigh;
    const BiquadCoefficients& brightPath;
    float brightAmount;
    float volume;
    float boost;
    float level;
};

// The preamp's signal path, with the state each block carries from one
// sample to the next (the stages first: the compiler keeps more of them in
// registers that way). The block loop
// takes a copy of the engine's blocks' states before a range (take), runs the
// samples through it, and puts it back after (put): while the range lasts the
// audio's state is the compiler's to keep in registers.
//
// A sample passes in two steps. firstStage is triode stage 1 alone; its
// recursion depends on nothing after it, so the loop may run it one sample
// ahead of the rest, and the processor works on both stages' recursions at
// once. rest is everything after it, up to the output level.
struct PreampChain {
    TriodeStep stage1;
    TriodeStep stage2;
    BiquadState toneLow;    // tone stack: the zero at DC with the lowest pole
    BiquadState toneHigh;   // tone stack: the other two poles
    BiquadState brightPath; // the bright capacitor's lift across the volume pot
    OutputCoupling coupling;

    static PreampChain take(const PreampEngine& engine) {
        return {engine.stage1.step,
                engine.stage2.step,
                engine.toneStack.firstSection.state,
                engine.toneStack.secondSection.state,
                engine.brightNetwork.section.state,
                engine.outputCoupling};
    }

    void put(PreampEngine& engine) const {
        engine.stage1.step = stage1;
        engine.toneStack.firstSection.state = toneLow;
        engine.toneStack.secondSection.state = toneHigh;
        engine.brightNetwork.section.state = brightPath;
        engine.stage2.step = stage2;
        engine.outputCoupling = coupling;
    }

    // Triode stage 1: the input sample, in double precision, to its plate
    // signal voltage, rounded to single precision.
    template <PlateReading reading = PlateReading::kAntiAliased>
    float firstStage(float x) {
        return static_cast<float>(stage1.process<reading>(static_cast<double>(x)));
    }

    // Stage 1's output u through the tone stack's two sections; the bright
    // path's lift mixed in by the bright amount; scaled by the volume pot and
    // the boost; triode stage 2 in double precision; the output coupling
    // capacitor; x 1/16; the output level.
    template <typename Fused, PlateReading reading = PlateReading::kAntiAliased>
    float rest(float u, const SampleControls& c) {
        const float t = toneHigh.filter<Fused>(c.toneHigh, toneLow.filter<Fused>(c.toneLow, u));
        const float lifted = Fused::apply(c.brightAmount, brightPath.filter<Fused>(c.brightPath, t), t);
        const float s = (lifted * c.volume) * c.boost;
        const float y = static_cast<float>(coupling.process(stage2.process<reading>(static_cast<double>(s))));
        return (y * 0.0625f) * c.level;
    }
};

} // namespace fernwick
