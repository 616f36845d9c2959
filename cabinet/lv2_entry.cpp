// The cabinet's LV2 boundary: its descriptor, its worker and state
// interfaces, and the exported entry point.

#include <cstring>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include "cabinet/cabinet_instance.h"

namespace {

using fernwick::cabinet::CabinetInstance;

CabinetInstance* instanceOf(LV2_Handle handle) { return static_cast<CabinetInstance*>(handle); }

// Instantiation class: may allocate, renders the built-in cabinets at the
// host's rate; null without urid:map, for a rate outside 8 kHz to 768 kHz,
// or when memory runs out. The worker and the log are optional: without the
// worker the built-ins play and impulse files are not loaded.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
    return CabinetInstance::create(sampleRate, features);
}

// Audio class (never concurrent with run): only stores the address.
void connectPort(LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle)->connectPort(port, data); }

// Instantiation class: the next run starts from silence at the controls'
// cabinet, without a fade.
void activate(LV2_Handle handle) { instanceOf(handle)->activate(); }

// Audio class: real-time safe; allocates nothing, takes no lock, makes no
// system call. Input and output may be one buffer.
void run(LV2_Handle handle, uint32_t sampleCount) { instanceOf(handle)->run(sampleCount); }

void deactivate(LV2_Handle) {}

// Instantiation class: frees the instance, its cabinets and its file.
void cleanup(LV2_Handle handle) { CabinetInstance::destroy(instanceOf(handle)); }

// Worker thread: loads a file or frees a filter run let go of.
LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle responder,
                       uint32_t size, const void* data) {
    return instanceOf(handle)->work(respond, responder, size, data);
}

// Audio class, between runs: a loaded file's filter arrives.
LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* body) {
    return instanceOf(handle)->workResponse(size, body);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                      const LV2_Feature* const* features) {
    return instanceOf(handle)->save(store, state, flags, features);
}

// Instantiation class: loads the session's file before returning.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t flags, const LV2_Feature* const* features) {
    return instanceOf(handle)->restore(retrieve, state, flags, features);
}

const LV2_Worker_Interface kWorker = {work, workResponse, nullptr};
const LV2_State_Interface kState = {save, restore};

// Discovery class.
const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &kWorker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &kState;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {
    FERNWICK_CABINET_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

} // namespace

// Discovery class: callable at any time from any thread.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
