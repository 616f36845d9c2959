// The cabinet plug-in as a host holds it, reached only through the library's
// lv2_descriptor: the features it asks for (urid:map, the worker's schedule,
// the log, the host's usual block length), its atom ports, patch messages in
// and out, and its state saved and restored with a map of paths. The worker
// is the host's as jalv runs it, made deterministic: requests that run
// schedules wait until doWork(), which runs them (the worker thread's part)
// and keeps their responses for the next run, which hands them to the
// plug-in before the block and calls end of run after it, on the audio
// thread.

#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace fernwick::kit {

inline constexpr const char* kCabinetUri = "https://fernwick.audio/plugins/fernwick-cabinet";
inline constexpr const char* kImpulseFileUri = "https://fernwick.audio/plugins/fernwick-cabinet#impulseFile";

enum CabinetPort : std::uint32_t {
    kCabinetIn = 0,
    kCabinetOut = 1,
    kCabinetControl = 2,
    kCabinetNotify = 3,
    kCabinetSelect = 4,
    kCabinetLevel = 5
};

// Words to numbers and back, as a host's urid:map and unmap.
class UridMap {
public:
    LV2_URID map(const char* uri) {
        const auto found = ids_.find(uri);
        if (found != ids_.end())
            return found->second;
        uris_.push_back(uri);
        return ids_[uri] = static_cast<LV2_URID>(uris_.size());
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature{this,
                            [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{
        this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*>(h)->unmap(id); }};

private:
    std::map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_;
};

struct CabinetHostOptions {
    double sampleRate = 48000.0;
    bool worker = true;                  // offer work:schedule
    std::int32_t nominalBlockLength = 0; // 0: do not say
};

// One cabinet instance in a host of the tests' own.
class CabinetHost {
public:
    CabinetHost(const char* libraryPath, const CabinetHostOptions& options = {}) : options_(options) {
        // Kept loaded once opened, as most hosts keep a plug-in's library:
        // FFTW keeps its planner's records for the life of the process, and
        // unloading the library (and FFTW with it) would strand them.
        library_ = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library_ == nullptr) {
            error_ = dlerror();
            return;
        }
        using Entry = const LV2_Descriptor* (*)(std::uint32_t);
        const auto entry = reinterpret_cast<Entry>(dlsym(library_, "lv2_descriptor"));
        for (std::uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
            if (std::strcmp(entry(i)->URI, kCabinetUri) == 0)
                descriptor_ = entry(i);
        if (descriptor_ == nullptr) {
            error_ = "no descriptor for the cabinet";
            return;
        }
        worker_ = static_cast<const LV2_Worker_Interface*>(descriptor_->extension_data(LV2_WORKER__interface));
        state_ = static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
        lv2_atom_forge_init(&forge_, &map_.mapFeature);
        blockLength_ = options.nominalBlockLength;
        options_list_[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE,
                                              0,
                                              map_.map(LV2_BUF_SIZE__nominalBlockLength),
                                              sizeof(std::int32_t),
                                              map_.map(LV2_ATOM__Int),
                                              &blockLength_};
        options_list_[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        std::vector<const LV2_Feature*> features = {&mapFeature_, &unmapFeature_, &logFeature_};
        if (options.worker)
            features.push_back(&scheduleFeature_);
        if (options.nominalBlockLength > 0)
            features.push_back(&optionsFeature_);
        features.push_back(nullptr);
        handle_ = descriptor_->instantiate(descriptor_, options.sampleRate, "", features.data());
        if (handle_ == nullptr) {
            error_ = "instantiate failed";
            return;
        }
        descriptor_->connect_port(handle_, kCabinetControl, controlBuffer_);
        descriptor_->connect_port(handle_, kCabinetNotify, notifyBuffer_);
        descriptor_->connect_port(handle_, kCabinetSelect, &cabinet);
        descriptor_->connect_port(handle_, kCabinetLevel, &level);
    }
    ~CabinetHost() {
        if (handle_ != nullptr)
            descriptor_->cleanup(handle_);
        if (library_ != nullptr)
            dlclose(library_);
    }
    CabinetHost(const CabinetHost&) = delete;
    CabinetHost& operator=(const CabinetHost&) = delete;

    bool valid() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const LV2_Descriptor* descriptor() const { return descriptor_; }
    LV2_Handle handle() const { return handle_; }

    void activate() { descriptor_->activate(handle_); }

    // One block: the patch messages queued since the last, the worker's
    // responses before it and the end of run after it, as hosts order them.
    void run(const float* input, float* output, std::uint32_t frames) {
        prepareBlock(input, output);
        pluginBlock(frames);
        finishBlock();
    }
    // run in its three parts, for a test that watches the plug-in's own part
    // (pluginBlock: the responses, run and end of run) and nothing of the
    // host's.
    void prepareBlock(const float* input, float* output) {
        descriptor_->connect_port(handle_, kCabinetIn, const_cast<float*>(input));
        descriptor_->connect_port(handle_, kCabinetOut, output);
        writeControl();
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyBuffer_);
        notify->atom.type = 0;
        notify->atom.size = sizeof notifyBuffer_ - sizeof(LV2_Atom);
    }
    void pluginBlock(std::uint32_t frames) {
        for (const std::vector<std::uint8_t>& response : responses_)
            worker_->work_response(handle_, static_cast<std::uint32_t>(response.size()), response.data());
        descriptor_->run(handle_, frames);
        if (worker_ != nullptr && worker_->end_run != nullptr)
            worker_->end_run(handle_);
    }
    void finishBlock() {
        responses_.clear();
        readNotify();
    }

    // A patch:Set of the impulse file, sent with the next run.
    void setImpulseFile(const std::string& path) { pendingPaths_.push_back(path); }
    void askImpulseFile() { pendingGets_ += 1; }

    // The worker thread's part of the requests run has scheduled.
    void doWork() {
        for (std::size_t r = 0; r < requestCount_; ++r) {
            const std::vector<std::uint8_t> request(requestSlots_[r], requestSlots_[r] + requestSizes_[r]);
            worker_->work(
                handle_,
                [](LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data) {
                    const auto* bytes = static_cast<const std::uint8_t*>(data);
                    static_cast<CabinetHost*>(h)->responses_.emplace_back(bytes, bytes + size);
                    return LV2_WORKER_SUCCESS;
                },
                this, static_cast<std::uint32_t>(request.size()), request.data());
        }
        requestCount_ = 0;
    }
    std::size_t pendingRequests() const { return requestCount_; }

    // The session's state as a host keeps it: key to value, type and flags;
    // paths made relative to `folder` by the map of paths.
    struct StoredValue {
        std::vector<std::uint8_t> bytes;
        LV2_URID type = 0;
        std::uint32_t flags = 0;
    };
    using State = std::map<LV2_URID, StoredValue>;

    State save(const std::string& folder) {
        State state;
        sessionFolder_ = folder;
        const LV2_Feature* features[] = {&mapPathFeature_, &freePathFeature_, nullptr};
        state_->save(
            handle_,
            [](LV2_State_Handle h, std::uint32_t key, const void* value, std::size_t size, std::uint32_t type,
               std::uint32_t flags) {
                const auto* bytes = static_cast<const std::uint8_t*>(value);
                (*static_cast<State*>(h))[key] = StoredValue{{bytes, bytes + size}, type, flags};
                return LV2_STATE_SUCCESS;
            },
            &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return state;
    }
    LV2_State_Status restore(const State& state, const std::string& folder) {
        sessionFolder_ = folder;
        const LV2_Feature* features[] = {&mapPathFeature_, &freePathFeature_, nullptr};
        return state_->restore(
            handle_,
            [](LV2_State_Handle h, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags) {
                const State& s = *static_cast<const State*>(h);
                const auto found = s.find(key);
                if (found == s.end())
                    return static_cast<const void*>(nullptr);
                *size = found->second.bytes.size();
                *type = found->second.type;
                *flags = found->second.flags;
                return static_cast<const void*>(found->second.bytes.data());
            },
            const_cast<State*>(&state), 0, features);
    }

    LV2_URID map(const char* uri) { return map_.map(uri); }

    // What the plug-in told the host: each patch:Set of the impulse file on
    // the notify port, and each log line with its type's last word.
    std::vector<std::string> notifiedPaths;
    std::vector<std::string> logLines;
    // Paths the plug-in asked to be made abstract, and abstract paths it freed.
    std::size_t pathsMapped = 0;
    std::size_t pathsFreed = 0;

    // The controls, in the host's units.
    float cabinet = 1.0f;
    float level = 0.0f;

private:
    void writeControl() {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(controlBuffer_);
        lv2_atom_forge_set_buffer(&forge_, controlBuffer_, sizeof controlBuffer_);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge_, &frame, 0);
        for (const std::string& path : pendingPaths_) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_object(&forge_, &object, 0, map_.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge_, map_.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge_, map_.map(kImpulseFileUri));
            lv2_atom_forge_key(&forge_, map_.map(LV2_PATCH__value));
            lv2_atom_forge_path(&forge_, path.c_str(), static_cast<std::uint32_t>(path.size()));
            lv2_atom_forge_pop(&forge_, &object);
        }
        for (int i = 0; i < pendingGets_; ++i) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge_, 0);
            lv2_atom_forge_object(&forge_, &object, 0, map_.map(LV2_PATCH__Get));
            lv2_atom_forge_pop(&forge_, &object);
        }
        lv2_atom_forge_pop(&forge_, &frame);
        pendingPaths_.clear();
        pendingGets_ = 0;
        (void)sequence;
    }

    void readNotify() {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_);
        if (sequence->atom.type != map_.map(LV2_ATOM__Sequence))
            return;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            if (event->body.type != map_.map(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != map_.map(LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, map_.map(LV2_PATCH__property), &property, map_.map(LV2_PATCH__value), &value,
                                0);
            if (property != nullptr && value != nullptr && value->type == map_.map(LV2_ATOM__Path) &&
                reinterpret_cast<const LV2_Atom_URID*>(property)->body == map_.map(kImpulseFileUri))
                notifiedPaths.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
        }
    }

    static int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        const int n = logVPrintf(h, type, format, arguments);
        va_end(arguments);
        return n;
    }
    static int logVPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, va_list arguments) {
        auto* host = static_cast<CabinetHost*>(h);
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        const char* uri = host->map_.unmap(type);
        const char* word = uri != nullptr && std::strrchr(uri, '#') != nullptr ? std::strrchr(uri, '#') + 1 : "?";
        host->logLines.push_back(std::string(word) + ": " + text);
        return n;
    }

    CabinetHostOptions options_;
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    LV2_Handle handle_ = nullptr;
    std::string error_;

    UridMap map_;
    LV2_Atom_Forge forge_{};
    std::int32_t blockLength_ = 0;
    LV2_Options_Option options_list_[2]{};
    LV2_Log_Log log_{this, logPrintf, logVPrintf};
    // The requests wait in slots made beforehand, as in a host's ring
    // buffer: scheduling from run allocates nothing.
    LV2_Worker_Schedule schedule_{this, [](LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data) {
                                      auto* host = static_cast<CabinetHost*>(h);
                                      if (host->requestCount_ == kRequestSlots || size > kRequestBytes)
                                          return LV2_WORKER_ERR_NO_SPACE;
                                      std::memcpy(host->requestSlots_[host->requestCount_], data, size);
                                      host->requestSizes_[host->requestCount_++] = size;
                                      return LV2_WORKER_SUCCESS;
                                  }};
    LV2_State_Map_Path mapPath_{
        this,
        [](LV2_State_Map_Path_Handle h, const char* absolute) {
            auto* host = static_cast<CabinetHost*>(h);
            host->pathsMapped += 1;
            std::string path(absolute);
            const std::string prefix = host->sessionFolder_ + "/";
            if (path.compare(0, prefix.size(), prefix) == 0)
                path = path.substr(prefix.size());
            return strdup(path.c_str());
        },
        [](LV2_State_Map_Path_Handle h, const char* abstract) {
            auto* host = static_cast<CabinetHost*>(h);
            const std::string path(abstract);
            return strdup(path.empty() || path[0] == '/' ? path.c_str() : (host->sessionFolder_ + "/" + path).c_str());
        }};
    LV2_State_Free_Path freePath_{this, [](LV2_State_Free_Path_Handle h, char* path) {
                                      static_cast<CabinetHost*>(h)->pathsFreed += 1;
                                      std::free(path);
                                  }};

    LV2_Feature mapFeature_{LV2_URID__map, &map_.mapFeature};
    LV2_Feature unmapFeature_{LV2_URID__unmap, &map_.unmapFeature};
    LV2_Feature logFeature_{LV2_LOG__log, &log_};
    LV2_Feature scheduleFeature_{LV2_WORKER__schedule, &schedule_};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_list_};
    LV2_Feature mapPathFeature_{LV2_STATE__mapPath, &mapPath_};
    LV2_Feature freePathFeature_{LV2_STATE__freePath, &freePath_};

    static constexpr std::size_t kRequestSlots = 16;
    static constexpr std::size_t kRequestBytes = 8192;
    std::uint8_t requestSlots_[kRequestSlots][kRequestBytes] = {};
    std::uint32_t requestSizes_[kRequestSlots] = {};
    std::size_t requestCount_ = 0;
    std::vector<std::vector<std::uint8_t>> responses_;
    std::vector<std::string> pendingPaths_;
    int pendingGets_ = 0;
    std::string sessionFolder_;
    alignas(8) std::uint8_t controlBuffer_[8192] = {};
    alignas(8) std::uint8_t notifyBuffer_[8192] = {};
};

} // namespace fernwick::kit
