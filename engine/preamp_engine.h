#pragma once

#include <cstdint>

#include "engine/bright_network.h"
#include "engine/output_coupling.h"
#include "engine/smoothed_parameter.h"
#include "models/tone_stack.h"
#include "models/triode_stage.h"

namespace fernwick {

// The preamplifier's signal path and its control-rate bookkeeping:
//
//   input -> stage 1 -> tone stack -> volume pot + bright -> stage 2
//         -> output coupling capacitor -> x 1/16
//
// Knob smoothers move every sample; the tone stack and the bright network are
// redesigned at most once every 16 samples, only when a smoothed value they
// depend on has moved, and each redesign ramps over 16 samples, so a ramp has
// always ended when the next control update comes.
//
// Lifecycle: construct() once (tunes everything for 48000 Hz), setSampleRate()
// for the host's rate, refresh() whenever processing starts from clear state.
// construct() and setSampleRate() may allocate (the triode tables) and report
// running out of memory by returning false; processSample() never allocates.
struct PreampEngine {
    // Targets: bass, mid and treble 0 to 1, gain 0 to 1.1, bright 0 or 1.
    SmoothedParameter bass;
    SmoothedParameter mid;
    SmoothedParameter treble;
    SmoothedParameter gain;
    SmoothedParameter bright;
    TriodeStage stage1;
    TriodeStage stage2;
    ToneStack toneStack;
    BrightNetwork brightNetwork;
    OutputCoupling outputCoupling;
    float tableSampleRate = 48000.0f; // Hz, rate of the triode stages' tables
    std::uint64_t controlCountdown = 16; // samples left until the next control update
    // Smoothed values the tone stack (bass, mid, treble) and the bright network
    // (gain) were last designed from; kStale forces the next redesign.
    float lastBass = kStale;
    float lastMid = kStale;
    float lastTreble = kStale;
    float lastGain = kStale;

    static constexpr float kStale = -1.0f;
    static constexpr std::uint64_t kControlInterval = 16;

    // Builds the engine for 48000 Hz with the default controls. False if the
    // triode tables could not be allocated; releaseTables() then frees what was.
    bool construct();

    // Retunes every rate-dependent part; the triode tables are rebuilt only for
    // a rate they were not built for. Filter states are left alone.
    bool setSampleRate(float rate);

    // Smoothers on their targets, coefficients up to date and in force, all
    // filter and stage state cleared, countdown restarted.
    void refresh();

    // Every smoother on its target and every design in force at once, without
    // a glide or a ramp, when any smoother has somewhere to go; the filter and
    // stage states are left as they are. For the sample that wakes the silence
    // gate: nothing was heard while it slept, so a change made then has
    // nothing to glide over, and a note played after it must sound as it would
    // from an instance started at the new settings.
    void landOnTargets();

    void releaseTables();

    // One input sample to the preamplifier's output before the level control.
    // The plug-in plays the triode stages anti-aliased; the plain reading is
    // there to measure the difference.
    template <PlateReading reading = PlateReading::kAntiAliased>
    float processSample(float x) {
        bass.next();
        mid.next();
        treble.next();
        gain.next();
        if (--controlCountdown == 0) {
            controlCountdown = kControlInterval;
            controlUpdate();
        }
        bright.next();
        const float u = static_cast<float>(stage1.process<reading>(static_cast<double>(x)));
        const float t = toneStack.process(u);
        const float s = brightNetwork.processVolume(t, gain.current, bright.current);
        const double plate = stage2.process<reading>(static_cast<double>(s));
        const float y = static_cast<float>(outputCoupling.process(plate));
        return y * 0.0625f;
    }

    // Redesigns the tone stack if a smoothed tone control moved since it was
    // last designed, and the bright network if the smoothed gain moved.
    void controlUpdate();

    // Smoothers on their targets, the control update run on them, and its
    // designs in force in the three sections without a ramp: what refresh and
    // landOnTargets share.
    void takeTargetsAtOnce();

    template <typename Operation>
    void forEachKnob(Operation operation) {
        operation(bass);
        operation(mid);
        operation(treble);
        operation(gain);
        operation(bright);
    }
};

} // namespace fernwick
