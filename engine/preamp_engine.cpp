/*
 * Tunes the preamp's circuit to a sample rate and keeps its filter designs in step with the
 * smoothed controls. Building ends in a refresh, and both that and landing on the targets snap the
 * smoothers, run the control update on them and then snap the sections. The update compares each
 * smoothed value with the one last designed from, so unchanged settings cost no redesign.
 */
#include "engine/preamp_engine.h"

#include "engine/pot_taper.h"

namespace fernwick {

bool PreampEngine::construct(float rate) {
    // Stage 1 is complete, tables and all, before stage 2 is begun.
    stage1.configure(kFirstStageConfig);
    if (!stage1.build(rate))
        return false;
    stage2.configure(kSecondStageConfig);
    if (!stage2.build(rate))
        return false;

    for (std::uint32_t row = 0; row < kControlCount; ++row) {
        const ParameterSpec& spec = kParameterTable[row];
        knobs[row].sampleRate = rate;
        knobs[row].setTime(spec.smoothingMs);
        knobs[row].setRiseTime(spec.risingMs);
        // Only the target is set here, 0.3 for the default gain of 3; the current value follows
        // when refresh snaps the smoothers.
        knobs[row].target = spec.target(spec.defaultValue);
    }

    // The tone stack is driven by the first stage's plate and loaded by the
    // 1 MΩ volume pot.
    toneStack.components.sourceResistance = outputResistance(stage1.config, stage1.operatingPoint);
    toneStack.components.loadResistance = 1000000.0;
    toneStack.sampleRate = static_cast<double>(rate);
    brightNetwork.sampleRate = static_cast<double>(rate);
    for (RampedBiquad* section : sections())
        section->setRampLength(kControlInterval);
    outputCoupling.setSampleRate(rate);
    sampleRate = rate;

    // The stale marks make refresh design both from the defaults, once.
    refresh();
    return true;
}

void PreampEngine::refresh() {
    takeTargetsAtOnce();
    for (RampedBiquad* section : sections())
        section->clearState();
    stage1.reset();
    stage2.reset();
    outputCoupling.reset();
    // The update has just run, so the next is due a full interval later.
    controlCountdown = kControlInterval;
}

void PreampEngine::landOnTargets() {
    bool moving = false;
    // Only the smoothers count: a section's ramp still running after they have arrived is left to
    // finish.
    for (const SmoothedParameter& knob : knobs)
        moving |= knob.current != knob.target;
    if (moving)
        takeTargetsAtOnce();
}

void PreampEngine::takeTargetsAtOnce() {
    for (SmoothedParameter& knob : knobs)
        knob.snap();
    // Must come between the two snaps: it reads the smoothers' current values and sets the targets
    // the sections then jump to.
    controlUpdate();
    for (RampedBiquad* section : sections())
        section->snap();
}

void PreampEngine::releaseTables() {
    stage1.release();
    stage2.release();
}

void PreampEngine::controlUpdate() {
    // Knob targets are never negative, so the initial mark of -1 differs from any settled value
    // and forces the first design.
    if (!toneStackCurrent()) {
        toneStack.bassPosition = potTaper(knobs[kBass].current);
        toneStack.midPosition = potTaper(knobs[kMid].current);
        toneStack.treblePosition = potTaper(knobs[kTreble].current);
        toneStack.update();
        for (Control row : {kBass, kMid, kTreble})
            lastApplied[row] = knobs[row].current;
    }
    if (!brightNetworkCurrent()) {
        brightNetwork.updateFromGain(knobs[kGain].current);
        lastApplied[kGain] = knobs[kGain].current;
    }
}

} // namespace fernwick
