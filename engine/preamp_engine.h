#pragma once

#include <array>
#include <cstdint>

#include "engine/bright_network.h"
#include "engine/controls.h"
#include "engine/output_coupling.h"
#include "engine/output_level.h"
#include "engine/smoothed_parameter.h"
#include "models/tone_stack.h"
#include "models/triode_stage.h"
#include "numerics/ramped_biquad.h"

namespace fernwick {

// The preamplifier's circuit and its control-rate bookkeeping. The signal
// passes the blocks in this order (preamp_chain.h walks it):
//
//   input -> stage 1 -> tone stack -> volume pot + bright -> stage 2
//         -> output coupling capacitor -> x 1/16 -> output level
//
// One smoother per control row (knobs, in the rows' order) glides every
// sample; the tone stack and the bright network are redesigned at most once
// every 16 samples, only when a smoothed value they depend on has moved, and
// each redesign ramps over 16 samples, so a ramp has always ended when the
// next control update comes. The block loop (block_loop.h) runs the samples.
//
// Lifecycle: construct() once for the host's rate, refresh() whenever
// processing starts from clear state, releaseTables() at the end. construct()
// allocates the triode tables and reports running out of memory by returning
// false; nothing else allocates.
struct PreampEngine {
    // Targets: bass, mid and treble 0 to 1, gain 0 to 1.1, level in
    // decibels, bright 0 or 1 (the rows' own mappings of the host's values).
    SmoothedParameter knobs[kControlCount];
    TriodeStage stage1;
    TriodeStage stage2;
    ToneStack toneStack;
    BrightNetwork brightNetwork;
    OutputCoupling outputCoupling;
    OutputLevel outputLevel;             // the factor of the smoothed level
    float sampleRate = 48000.0f;         // Hz, the rate everything is tuned to
    std::uint64_t controlCountdown = 16; // samples left until the next control update
    // The smoothed values the designs were last made from: bass, mid and
    // treble for the tone stack, gain for the bright network; kStale forces
    // the next redesign. The other rows feed no design.
    std::array<float, kControlCount> lastApplied = allStale();

    static constexpr float kStale = -1.0f;
    // kStale in every row, however many the control table has.
    static constexpr std::array<float, kControlCount> allStale() {
        std::array<float, kControlCount> marks{};
        marks.fill(kStale);
        return marks;
    }
    static constexpr std::uint64_t kControlInterval = 16;

    // The filter sections in the order the signal meets them.
    enum Section : std::uint32_t { kToneLow, kToneHigh, kBrightPath, kSectionCount };
    std::array<RampedBiquad*, kSectionCount> sections() {
        return {&toneStack.firstSection, &toneStack.secondSection, &brightNetwork.section};
    }
    std::array<const RampedBiquad*, kSectionCount> sections() const {
        return {&toneStack.firstSection, &toneStack.secondSection, &brightNetwork.section};
    }

    // The engine for the rate, with every knob on its row's default and all
    // state clear. False if the triode tables could not be allocated;
    // releaseTables() then frees what was.
    bool construct(float rate);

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

    // Whether the designs were made from the smoothed values as they stand.
    bool toneStackCurrent() const {
        return knobs[kBass].current == lastApplied[kBass] && knobs[kMid].current == lastApplied[kMid] &&
               knobs[kTreble].current == lastApplied[kTreble];
    }
    bool brightNetworkCurrent() const { return knobs[kGain].current == lastApplied[kGain]; }

    // Redesigns the tone stack if a smoothed tone control moved since it was
    // last designed, and the bright network if the smoothed gain moved.
    void controlUpdate();

    // Smoothers on their targets, the control update run on them, and its
    // designs in force in the three sections without a ramp: what refresh and
    // landOnTargets share.
    void takeTargetsAtOnce();
};

} // namespace fernwick
