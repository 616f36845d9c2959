#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_loop.h"
#include "engine/controls.h"
#include "engine/preamp_engine.h"
#include "engine/smoothed_parameter.h"
#include "plugin/silence_gate.h"

namespace fernwick {

// One plug-in instance, allocated in one piece by create(): the engine, what
// the host connected and last delivered, the silence gate and the block loop
// run calls. The only memory outside the
// record is the engine's triode tables.
//
// The operations follow the LV2 threading classes: create, activate and
// destroy are never called concurrently with anything else on the instance;
// run and connectPort never at the same time. Instances share only constants.
struct PluginInstance {
    PreampEngine engine;

    const float* input = nullptr;
    float* output = nullptr; // may be the same buffer as input
    const float* controls[kControlCount] = {};
    float lastValues[kControlCount] = {}; // last value delivered to each row's setter
    bool delivered[kControlCount] = {};

    SilenceGate gate;
    // Set by activate until a run has processed samples: nothing has been
    // heard since, so the first block puts the controls it delivers in force
    // at once.
    bool starting = false;

    // The copy of the block loop for this processor, chosen by create.
    RangeLoop rangeLoop = nullptr;

    // instantiate: null when the host's rate is unusable or memory runs out,
    // with nothing left allocated.
    static PluginInstance* create(double hostSampleRate);
    // cleanup: releases the triode tables and the record; null is ignored.
    static void destroy(PluginInstance* instance);

    void connectPort(std::uint32_t port, void* data);
    void activate();
    void run(std::uint32_t sampleCount);

    // Delivers each connected control's value to setControl: NaN is ignored,
    // the value is clamped to the row's range, and it is delivered only the
    // first time since activation or when the clamped value changed.
    void pollControls();

    // The setter of every row: the clamped value in the host's units, through
    // the row's mapping, becomes its smoother's target. Only the target is
    // stored; the engine does the rest at control rate.
    void setControl(std::uint32_t row, float value) { engine.knobs[row].target = kParameterTable[row].target(value); }

    // Host sample rates the plug-in accepts, after rounding to single
    // precision: telephone rates up to 8 x 192 kHz for oversampling hosts.
    static constexpr float kMinimumSampleRate = 8000.0f;
    static constexpr float kMaximumSampleRate = 1536000.0f;
};

} // namespace fernwick
