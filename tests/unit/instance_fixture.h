#pragma once

#include <cstdint>
#include <memory>

#include "plugin/plugin_instance.h"

namespace fernwick::test {

// Instances for the unit tests: owned, destroyed as the plug-in's cleanup
// does, and, connected, with their own buffers and the table's defaults.
struct DestroyInstance {
    void operator()(PluginInstance* instance) const { PluginInstance::destroy(instance); }
};
using InstancePointer = std::unique_ptr<PluginInstance, DestroyInstance>;

// The smoother whose target row `row` of the parameter table sets.
inline SmoothedParameter& smootherOfRow(PluginInstance& instance, std::size_t row) {
    return instance.engine.knobs[row];
}

inline InstancePointer makeInstance(double sampleRate = 48000.0) {
    return InstancePointer(PluginInstance::create(sampleRate));
}

// An instance with its own buffers and every control port connected, holding
// the table's defaults.
struct ConnectedInstance {
    explicit ConnectedInstance(double sampleRate = 48000.0) : instance(makeInstance(sampleRate)) {
        for (std::uint32_t row = 0; row < kControlCount; ++row) {
            controls[row] = kParameterTable[row].defaultValue;
            instance->connectPort(kFirstControlPort + row, &controls[row]);
        }
        instance->connectPort(kPortInput, input);
        instance->connectPort(kPortOutput, output);
    }

    PluginInstance& operator*() { return *instance; }
    PluginInstance* operator->() { return instance.get(); }

    InstancePointer instance;
    float controls[kControlCount] = {};
    float input[1024] = {};
    float output[1024] = {};
};

} // namespace fernwick::test
