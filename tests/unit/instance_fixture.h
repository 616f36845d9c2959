#pragma once

#include <cstdint>
#include <memory>

#include "plugin/plugin_instance.h"

namespace fernwick::test {

struct DestroyInstance {
    void operator()(PluginInstance* instance) const { PluginInstance::destroy(instance); }
};
using InstancePointer = std::unique_ptr<PluginInstance, DestroyInstance>;

// The smoother whose target row `row` of the parameter table sets.
inline SmoothedParameter& smootherOfRow(PluginInstance& instance, std::size_t row) {
    SmoothedParameter* smoothers[kControlCount] = {&instance.engine.bass, &instance.engine.mid,
                                                   &instance.engine.treble, &instance.engine.gain,
                                                   &instance.level,        &instance.engine.bright};
    return *smoothers[row];
}

inline InstancePointer makeInstance(double sampleRate = 48000.0) {
    return InstancePointer(PluginInstance::create(sampleRate));
}

// An instance with its own buffers and every control port connected, holding
// the table's defaults.
struct ConnectedInstance {
    explicit ConnectedInstance(double sampleRate = 48000.0) : instance(makeInstance(sampleRate)) {
        for (std::uint32_t port = kPortBass; port < kPortCount; ++port)
            instance->connectPort(port, &controls[port - kPortBass]);
        instance->connectPort(kPortInput, input);
        instance->connectPort(kPortOutput, output);
    }

    PluginInstance& operator*() { return *instance; }
    PluginInstance* operator->() { return instance.get(); }

    InstancePointer instance;
    float controls[kControlCount] = {5.0f, 5.0f, 5.0f, 3.0f, 0.0f, 0.0f};
    float input[1024] = {};
    float output[1024] = {};
};

} // namespace fernwick::test
