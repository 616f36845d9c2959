// The LV2 boundary: the one descriptor and the exported entry point.

#include <lv2/core/lv2.h>

#include "plugin/plugin_instance.h"

namespace {

using fernwick::PluginInstance;

PluginInstance* instanceOf(LV2_Handle handle) { return static_cast<PluginInstance*>(handle); }

// Instantiation class: may allocate; returns null for a rate the circuit
// cannot be tuned to or when memory runs out. No host feature is needed.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
    return PluginInstance::create(sampleRate);
}

// Audio class (never concurrent with run): only stores the address.
void connectPort(LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle)->connectPort(port, data); }

// Instantiation class: delivers every control and clears all state, so that
// processing starts without gliding from stale values.
void activate(LV2_Handle handle) { instanceOf(handle)->activate(); }

// Audio class: real-time safe; allocates nothing, takes no lock, makes no
// system call. Input and output may be one buffer.
void run(LV2_Handle handle, uint32_t sampleCount) { instanceOf(handle)->run(sampleCount); }

// Instantiation class: nothing to stop; a later run behaves as before.
void deactivate(LV2_Handle) {}

// Instantiation class: frees the instance and its tables; null is ignored.
void cleanup(LV2_Handle handle) { PluginInstance::destroy(instanceOf(handle)); }

// Discovery class: the plug-in offers no extension interface.
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    FERNWICK_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

} // namespace

// Discovery class: callable at any time from any thread.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
