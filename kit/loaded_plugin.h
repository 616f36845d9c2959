// The built plug-in as a host holds it. LoadedPlugin opens a library with
// dlopen and reaches it only through lv2_descriptor, so it serves the built
// library, an installed one or an older one alike. HostedInstance is one
// instance with its control ports connected at construction to `controls`
// (the host's units, port order), its audio ports connected by connectAudio
// before run, and cleaned up when it goes. Failures are reported, never
// fatal: a LoadedPlugin without a descriptor says why in error(), a
// HostedInstance whose instantiate failed is not valid().

#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include <lv2/core/lv2.h>

#include "engine/controls.h"

namespace fernwick::kit {

// The controls' defaults in the host's units, in port order.
inline constexpr std::array<float, kControlCount> kDefaultControls = [] {
    std::array<float, kControlCount> values{};
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        values[row] = kParameterTable[row].defaultValue;
    return values;
}();

// The built plug-in library opened with dlopen and reached only through
// lv2_descriptor, as a host reaches it.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const char* path) : library_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (library_ == nullptr) {
            error_ = dlerror();
            return;
        }
        using DescriptorFunction = const LV2_Descriptor* (*)(std::uint32_t);
        entry_ = reinterpret_cast<DescriptorFunction>(dlsym(library_, "lv2_descriptor"));
        if (entry_ == nullptr)
            error_ = "lv2_descriptor not found";
        else
            descriptor_ = entry_(0);
    }
    ~LoadedPlugin() {
        if (library_ != nullptr)
            dlclose(library_);
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const LV2_Descriptor* descriptor() const { return descriptor_; }
    const LV2_Descriptor* descriptor(std::uint32_t index) const { return entry_ ? entry_(index) : nullptr; }
    const std::string& error() const { return error_; }

private:
    void* library_;
    const LV2_Descriptor* (*entry_)(std::uint32_t) = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    std::string error_;
};

#if defined(FERNWICK_LIBRARY_PATH)
// The library this build made, opened once for the test program.
inline const LoadedPlugin& builtPlugin() {
    static const LoadedPlugin loaded(FERNWICK_LIBRARY_PATH);
    return loaded;
}
#endif

// One instance with all its ports connected, driven like a host drives it.
class HostedInstance {
public:
    HostedInstance(const LV2_Descriptor* descriptor, double sampleRate)
        : descriptor_(descriptor), handle_(descriptor->instantiate(descriptor, sampleRate, "", nullptr)) {
        std::copy(std::begin(kDefaultControls), std::end(kDefaultControls), controls);
        if (handle_ == nullptr)
            return;
        for (std::uint32_t row = 0; row < kControlCount; ++row)
            descriptor_->connect_port(handle_, kFirstControlPort + row, &controls[row]);
    }
    ~HostedInstance() {
        if (handle_ != nullptr)
            descriptor_->cleanup(handle_);
    }
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    bool valid() const { return handle_ != nullptr; }
    void connectAudio(const float* input, float* output) {
        descriptor_->connect_port(handle_, kPortInput, const_cast<float*>(input));
        descriptor_->connect_port(handle_, kPortOutput, output);
    }
    void activate() { descriptor_->activate(handle_); }
    void run(std::uint32_t samples) { descriptor_->run(handle_, samples); }

    // One per row of the control table, in the host's units; the defaults to
    // start.
    float controls[kControlCount];

private:
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_;
};

} // namespace fernwick::kit
