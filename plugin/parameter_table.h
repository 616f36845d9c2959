#pragma once

#include <cstdint>

#include "plugin/plugin_instance.h"

namespace fernwick {

// One control port: its LV2 index and symbol, the inclusive range a delivered
// value is clamped to, its default in its own units, and the instance's setter.
struct ParameterSpec {
    std::uint64_t port;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    void (PluginInstance::*setter)(float);
};

// Row i serves control port i + 2. The bundle's description must agree.
inline constexpr ParameterSpec kParameterTable[kControlCount] = {
    {kPortBass, "bass", 0.0f, 10.0f, 5.0f, &PluginInstance::setBass},
    {kPortMid, "mid", 0.0f, 10.0f, 5.0f, &PluginInstance::setMid},
    {kPortTreble, "treble", 0.0f, 10.0f, 5.0f, &PluginInstance::setTreble},
    {kPortGain, "gain", 0.0f, 11.0f, 3.0f, &PluginInstance::setGain},
    {kPortLevel, "level", -30.0f, 12.0f, 0.0f, &PluginInstance::setLevel},
    {kPortBright, "bright", 0.0f, 1.0f, 0.0f, &PluginInstance::setBright},
};

} // namespace fernwick
