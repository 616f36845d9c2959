#pragma once

#include "engine/output_coupling.h"
#include "engine/preamp_engine.h"
#include "models/triode_step.h"
#include "numerics/ramped_biquad.h"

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
// once. rest is everything after it, up to the output level. With stage 1 a
// sample ahead, its step and stage 2's are independent, and bothStages does
// them as one step on two lanes; intoSecondStage and fromSecondStage are the
// rest around it.
struct PreampChain {
    TriodeStep stage1;
    TriodeStep stage2;
    BiquadState toneLow;    // tone stack: the zero at DC with the lowest pole
    BiquadState toneHigh;   // tone stack: the other two poles
    BiquadState brightPath; // the bright capacitor's lift across the volume pot
    OutputCoupling coupling;
    // Both stages' constants side by side, stage 1 in lane 0: the loop's
    // paired steps (bothStages), filled by pairStages.
    TriodeStepPair stages;

    static PreampChain take(const PreampEngine& engine) {
        return {engine.stage1.step,
                engine.stage2.step,
                engine.toneStack.firstSection.state,
                engine.toneStack.secondSection.state,
                engine.brightNetwork.section.state,
                engine.outputCoupling,
                {}};
    }

    // The pair's constants from the two stages, for a range of paired steps.
    void pairStages() { stages = TriodeStepPair::of(stage1, stage2); }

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
    // reciprocal: whether its quotients by the per-rate divisors go by
    // reciprocal (triodeStep), as the scalar form's do on 64-bit Arm.
    template <PlateReading reading = PlateReading::kAntiAliased, bool reciprocal = kQuotientsByReciprocal>
    float firstStage(float x) {
        return static_cast<float>(stage1.process<reading, reciprocal>(static_cast<double>(x)));
    }

    // Stage 1's output u through the tone stack's two sections; the bright
    // path's lift mixed in by the bright amount; scaled by the volume pot and
    // the boost: stage 2's input, in double precision.
    template <typename Fused>
    double intoSecondStage(float u, const SampleControls& c) {
        const float t = toneHigh.filter<Fused>(c.toneHigh, toneLow.filter<Fused>(c.toneLow, u));
        const float lifted = Fused::apply(c.brightAmount, brightPath.filter<Fused>(c.brightPath, t), t);
        return static_cast<double>((lifted * c.volume) * c.boost);
    }

    // Stage 2's output through the output coupling capacitor; x 1/16; the
    // output level.
    float fromSecondStage(double plate, const SampleControls& c) {
        const float y = static_cast<float>(coupling.process(plate));
        return (y * 0.0625f) * c.level;
    }

    // Everything after stage 1: its output u to the sample's output, with
    // triode stage 2 on its own.
    template <typename Fused, PlateReading reading = PlateReading::kAntiAliased,
              bool reciprocal = kQuotientsByReciprocal>
    float rest(float u, const SampleControls& c) {
        return fromSecondStage(stage2.process<reading, reciprocal>(intoSecondStage<Fused>(u, c)), c);
    }

    // Stage 1 of the next sample, x, beside stage 2 of this one, s, in the
    // two lanes of stages; their outputs in the same lanes. The values the
    // stages carry are the pair's between takePair and putPair.
    template <PlateReading reading = PlateReading::kAntiAliased>
    Double2 bothStages(float x, double s) {
        return stages.process<reading>(Double2{static_cast<double>(x), s});
    }

    void takePair() { stages.carryFrom(stage1, stage2); }
    void putPair() { stages.carryTo(stage1, stage2); }
};

} // namespace fernwick
