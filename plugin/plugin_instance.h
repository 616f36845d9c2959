#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_loop.h"
#include "engine/preamp_engine.h"
#include "engine/smoothed_parameter.h"
#include "plugin/silence_gate.h"

namespace fernwick {

// LV2 port indices, in the order of the bundle's description.
enum PortIndex : std::uint32_t {
    kPortInput = 0,
    kPortOutput = 1,
    kPortBass = 2,
    kPortMid = 3,
    kPortTreble = 4,
    kPortGain = 5,
    kPortLevel = 6,
    kPortBright = 7,
    kPortCount = 8,
};

inline constexpr std::size_t kControlCount = kPortCount - kPortBass;

// One plug-in instance, allocated in one piece by create(): the engine, the
// output level smoother, what the host connected and last delivered, the
// silence gate and the block loop run calls. The only memory outside the
// record is the engine's triode tables.
//
// The operations follow the LV2 threading classes: create, activate and
// destroy are never called concurrently with anything else on the instance;
// run and connectPort never at the same time. Instances share only constants.
struct PluginInstance {
    PreampEngine engine;
    SmoothedParameter level; // target: the output level as a linear factor

    const float* input = nullptr;
    float* output = nullptr;        // may be the same buffer as input
    const float* controls[kControlCount] = {};
    float lastValues[kControlCount] = {}; // last value delivered to each row's setter
    bool delivered[kControlCount] = {};

    SilenceGate gate;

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

    // Delivers each connected control's value to its setter: NaN is ignored,
    // the value is clamped to the row's range, and the setter is called only the
    // first time since activation or when the clamped value changed.
    void pollControls();

    // Turn a control value in the host's units into a smoother target. They
    // only store the target; the engine does the rest at control rate.
    void setBass(float value);
    void setMid(float value);
    void setTreble(float value);
    void setGain(float value);
    void setLevel(float value);
    void setBright(float value);

    // Host sample rates the plug-in accepts, after rounding to single
    // precision: telephone rates up to 8 x 192 kHz for oversampling hosts.
    static constexpr float kMinimumSampleRate = 8000.0f;
    static constexpr float kMaximumSampleRate = 1536000.0f;
};

} // namespace fernwick
