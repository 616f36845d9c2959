#include "engine/preamp_engine.h"

#include "engine/pot_taper.h"

namespace fernwick {

bool PreampEngine::construct() {
    // The record's member initialisers already give the smoothers their
    // 48000 Hz / 20 ms defaults, the filter sections their pass-through sets
    // with ramp length 0, the countdown 16 and the last applied values stale.
    // Stage 1 is complete, tables and all, before stage 2 is begun.
    stage1.configure(kFirstStageConfig);
    if (!stage1.build(48000.0f))
        return false;
    stage2.configure(kSecondStageConfig);
    if (!stage2.build(48000.0f))
        return false;
    tableSampleRate = 48000.0f;

    forEachKnob([](SmoothedParameter& knob) { knob.setTime(20.0f); });

    // The tone stack is driven by the first stage's plate and loaded by the
    // 1 MΩ volume pot. With ramp length 0 this first design is in force at once.
    toneStack.components.sourceResistance = outputResistance(stage1.config, stage1.operatingPoint);
    toneStack.components.loadResistance = 1000000.0;
    toneStack.update();

    if (!setSampleRate(48000.0f))
        return false;

    bass.target = 0.5f;
    mid.target = 0.5f;
    treble.target = 0.5f;
    gain.target = 0.3f;
    bright.target = 0.0f;
    refresh();
    return true;
}

bool PreampEngine::setSampleRate(float rate) {
    forEachKnob([rate](SmoothedParameter& knob) { knob.setSampleRate(rate); });

    if (rate != tableSampleRate) {
        if (!stage1.build(rate) || !stage2.build(rate))
            return false;
        tableSampleRate = rate;
    }

    toneStack.setSampleRate(static_cast<double>(rate));
    brightNetwork.retune(rate);
    outputCoupling.setSampleRate(rate);

    // Both designs were made for the new rate; the stale marks make the next
    // refresh or control update redesign them from the smoothed controls.
    lastBass = kStale;
    lastGain = kStale;
    return true;
}

void PreampEngine::refresh() {
    takeTargetsAtOnce();
    toneStack.firstSection.clearState();
    toneStack.secondSection.clearState();
    brightNetwork.section.clearState();
    stage1.reset();
    stage2.reset();
    outputCoupling.reset();
    controlCountdown = kControlInterval;
}

void PreampEngine::landOnTargets() {
    bool moving = false;
    forEachKnob([&moving](const SmoothedParameter& knob) { moving |= knob.current != knob.target; });
    if (moving)
        takeTargetsAtOnce();
}

void PreampEngine::takeTargetsAtOnce() {
    forEachKnob([](SmoothedParameter& knob) { knob.snap(); });
    controlUpdate();
    toneStack.firstSection.snap();
    toneStack.secondSection.snap();
    brightNetwork.section.snap();
}

void PreampEngine::releaseTables() {
    stage1.release();
    stage2.release();
}

void PreampEngine::controlUpdate() {
    if (bass.current != lastBass || mid.current != lastMid || treble.current != lastTreble) {
        toneStack.bassPosition = potTaper(bass.current);
        toneStack.midPosition = potTaper(mid.current);
        toneStack.treblePosition = potTaper(treble.current);
        toneStack.update();
        lastBass = bass.current;
        lastMid = mid.current;
        lastTreble = treble.current;
    }
    if (gain.current != lastGain) {
        brightNetwork.updateFromGain(gain.current);
        lastGain = gain.current;
    }
}

} // namespace fernwick
