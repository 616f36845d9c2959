#include "cabinet/cabinet_instance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "cabinet/worker_messages.h"
#include "impulses/impulse_file.h"
#include "impulses/loudness.h"
#include "plugin/float_mode.h"

namespace fernwick::cabinet {

namespace {

// Host rates the cabinet takes: those the built-ins render at and an
// impulse file is resampled to.
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;

// The output level's glide, so that automation does not click.
constexpr double kLevelGlideSeconds = 0.02;
constexpr float kLowestLevelDb = -24.0f;
constexpr float kHighestLevelDb = 12.0f;
constexpr double kFadeSeconds = 0.01;

// The host's feature of that URI, as its type, or null.
template <typename Feature>
Feature* feature(const LV2_Feature* const* features, const char* uri) {
    return static_cast<Feature*>(lv2_features_data(features, uri));
}

// The host's map of paths for one save or restore: a path made abstract or
// absolute, and freed as the host asks (free_path where it offers it).
// Without the map a path is stored as it is.
struct HostPaths {
    const LV2_State_Map_Path* map;
    const LV2_State_Free_Path* free;

    explicit HostPaths(const LV2_Feature* const* features)
        : map(feature<const LV2_State_Map_Path>(features, LV2_STATE__mapPath)),
          free(feature<const LV2_State_Free_Path>(features, LV2_STATE__freePath)) {}

    char* abstractOf(const char* path) const {
        return map != nullptr ? map->abstract_path(map->handle, path) : nullptr;
    }
    char* absoluteOf(const char* path) const {
        return map != nullptr ? map->absolute_path(map->handle, path) : nullptr;
    }
    void release(char* path) const {
        if (path == nullptr)
            return;
        if (free != nullptr)
            free->free_path(free->handle, path);
        else
            std::free(path);
    }
};

// The host's usual block length, from its options (buf-size's
// nominalBlockLength), or 0 where it does not say.
std::uint32_t nominalBlockLength(const LV2_Feature* const* features, LV2_URID_Map* map) {
    const auto* options = feature<const LV2_Options_Option>(features, LV2_OPTIONS__options);
    if (options == nullptr)
        return 0;
    const LV2_URID key = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    for (; options->key != 0 || options->value != nullptr; ++options)
        if (options->context == LV2_OPTIONS_INSTANCE && options->key == key && options->type == atomInt &&
            options->size == sizeof(std::int32_t)) {
            const std::int32_t length = *static_cast<const std::int32_t*>(options->value);
            return length > 0 && length <= 8192 ? static_cast<std::uint32_t>(length) : 0;
        }
    return 0;
}

std::uint32_t cabinetPosition(float value) {
    if (!(value >= 0.0f))
        return 0;
    const long position = std::lround(value);
    return position > static_cast<long>(kFilePosition) ? kFilePosition : static_cast<std::uint32_t>(position);
}

// The level control's gain, the value clamped to its range (NaN to 0 dB).
float levelGain(float db) {
    if (db != db)
        db = 0.0f;
    db = db < kLowestLevelDb ? kLowestLevelDb : db > kHighestLevelDb ? kHighestLevelDb : db;
    return std::pow(10.0f, db / 20.0f);
}

} // namespace

CabinetInstance* CabinetInstance::create(double sampleRate, const LV2_Feature* const* features) {
    if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate))
        return nullptr;
    auto* instance = new (std::nothrow) CabinetInstance;
    if (instance == nullptr)
        return nullptr;
    if (!instance->build(sampleRate, features)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void CabinetInstance::destroy(CabinetInstance* instance) { delete instance; }

bool CabinetInstance::build(double rate, const LV2_Feature* const* features) {
    map_ = feature<LV2_URID_Map>(features, LV2_URID__map);
    if (map_ == nullptr)
        return false;
    schedule_ = feature<LV2_Worker_Schedule>(features, LV2_WORKER__schedule);
    lv2_log_logger_init(&logger_, map_, feature<LV2_Log_Log>(features, LV2_LOG__log));
    uris_.map(map_);
    lv2_atom_forge_init(&forge_, map_);
    sampleRate_ = rate;
    levelCoefficient_ = static_cast<float>(std::exp(-1.0 / (kLevelGlideSeconds * rate)));

    // The convolver's layout suits the host's usual block where it says it;
    // the crossfade from one cabinet to the next takes 10 ms.
    convolution::ConvolverSettings settings;
    settings.fadeFrames = static_cast<std::uint32_t>(std::lround(kFadeSeconds * rate));
    settings.nominalBlock = nominalBlockLength(features, map_);
    const auto longest = static_cast<std::size_t>(std::ceil(impulses::kLongestImpulseSeconds * rate));
    if (!convolver_.prepare(longest, settings))
        return false;
    // Every built-in cabinet at this rate, as loud as every other and as an
    // impulse file is made, ready to be switched to from run.
    const std::size_t length = cabinets::impulseLength(rate);
    float* impulse = new (std::nothrow) float[length];
    if (impulse == nullptr)
        return false;
    bool built = true;
    for (std::size_t c = 0; c < cabinets::kCabinetCount && built; ++c) {
        const std::size_t written = cabinets::renderImpulse(static_cast<cabinets::Cabinet>(c), rate, impulse);
        const double gain = impulses::loudnessGain(impulse, written, rate);
        for (std::size_t i = 0; i < written; ++i)
            impulse[i] = static_cast<float>(impulse[i] * gain);
        builtIn_[c] = written > 0 && gain > 0.0 ? convolver_.makeFilter(impulse, written) : nullptr;
        built = builtIn_[c] != nullptr;
    }
    delete[] impulse;
    return built;
}

// The convolver, destroyed after this, frees the filters it still plays or
// fades from; the instance frees every other one it owns.
CabinetInstance::~CabinetInstance() {
    const auto release = [this](convolution::ImpulseFilter*& filter) {
        if (filter != playing_ && filter != fadingOut_)
            convolution::Convolver::destroyFilter(filter);
        filter = nullptr;
    };
    for (convolution::ImpulseFilter*& filter : stale_)
        release(filter);
    release(fileFilter_);
    for (convolution::ImpulseFilter*& filter : builtIn_)
        release(filter);
}

void CabinetInstance::connectPort(std::uint32_t port, void* data) {
    switch (port) {
    case kIn:
        input_ = static_cast<const float*>(data);
        break;
    case kOut:
        output_ = static_cast<float*>(data);
        break;
    case kControl:
        control_ = static_cast<const LV2_Atom_Sequence*>(data);
        break;
    case kNotify:
        notify_ = static_cast<LV2_Atom_Sequence*>(data);
        break;
    case kCabinet:
        cabinetPort_ = static_cast<const float*>(data);
        break;
    case kLevel:
        levelPort_ = static_cast<const float*>(data);
        break;
    default:
        break;
    }
}

convolution::ImpulseFilter* CabinetInstance::wanted() const {
    if (playingFile_ && fileFilter_ != nullptr)
        return fileFilter_;
    const float position = lastCabinet_ < 0.0f ? static_cast<float>(kDefaultCabinet) : lastCabinet_;
    const std::uint32_t index = static_cast<std::uint32_t>(position);
    return builtIn_[index < kFilePosition ? index : kDefaultCabinet];
}

// Instantiation class: the next run starts from silence, with the cabinet
// and the level the controls then hold, and no fade.
void CabinetInstance::activate() {
    snapNextRun_ = true;
    lastCabinet_ = -1.0f;
}

void CabinetInstance::readControl() {
    if (control_ == nullptr)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(control_, event) {
        if (event->body.type != uris_.atomObject)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype == uris_.patchGet) {
            notifyPath_ = true;
            continue;
        }
        if (object->body.otype != uris_.patchSet)
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
        if (property == nullptr || property->type != uris_.atomUrid ||
            reinterpret_cast<const LV2_Atom_URID*>(property)->body != uris_.impulseFile)
            continue;
        if (value == nullptr || value->type != uris_.atomPath || schedule_ == nullptr)
            continue;
        const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        const std::size_t length = strnlen(path, value->size);
        Message message;
        const std::uint32_t size = message.fill(Job::kLoadFile, nullptr, path, length);
        schedule_->schedule_work(schedule_->handle, size, message.bytes);
    }
}

void CabinetInstance::writeNotify() {
    if (notify_ == nullptr)
        return;
    const std::uint32_t capacity = notify_->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify_), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0) == 0)
        return; // no room even for an empty sequence: the host gave none
    if (notifyPath_ && fileFilter_ != nullptr) {
        LV2_Atom_Forge_Frame object;
        const std::size_t length = std::strlen(filePath_);
        if (lv2_atom_forge_frame_time(&forge_, 0) != 0 &&
            lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet) != 0) {
            lv2_atom_forge_key(&forge_, uris_.patchProperty);
            lv2_atom_forge_urid(&forge_, uris_.impulseFile);
            lv2_atom_forge_key(&forge_, uris_.patchValue);
            lv2_atom_forge_path(&forge_, filePath_, static_cast<std::uint32_t>(length));
            lv2_atom_forge_pop(&forge_, &object);
        }
    }
    notifyPath_ = false;
    lv2_atom_forge_pop(&forge_, &sequence);
}

// Audio class: real-time safe; allocates nothing, takes no lock, makes no
// system call (the worker's schedule is the host's real-time-safe queue).
void CabinetInstance::run(std::uint32_t frames) {
    const FlushToZeroScope flushToZero;
    readControl();

    const std::uint32_t position = cabinetPort_ != nullptr ? cabinetPosition(*cabinetPort_) : kDefaultCabinet;
    if (lastCabinet_ < 0.0f) {
        lastCabinet_ = static_cast<float>(position);
    } else if (static_cast<float>(position) != lastCabinet_) {
        // The control moved: the guitarist chose a built-in, or the file.
        lastCabinet_ = static_cast<float>(position);
        playingFile_ = position == kFilePosition;
    }

    takeRetired();
    convolution::ImpulseFilter* next = wanted();
    const float levelDb = levelPort_ != nullptr ? *levelPort_ : 0.0f;
    if (!(levelDb == lastLevelDb_)) { // NaN too, first of all the one lastLevelDb_ starts at
        lastLevelDb_ = levelDb;
        levelTarget_ = levelGain(levelDb);
    }
    if (snapNextRun_) {
        // From silence there is nothing to fade across: a fade that runs is
        // ended, and the wanted cabinet, faded to, is ended at once too.
        snapNextRun_ = false;
        convolver_.reset();
        takeRetired();
        if (next != playing_ && convolver_.exchange(next)) {
            fadingOut_ = playing_;
            playing_ = next;
            convolver_.reset();
            takeRetired();
        }
        levelGain_ = levelTarget_;
    } else if (next != playing_ && !convolver_.fading() && convolver_.exchange(next)) {
        fadingOut_ = playing_;
        playing_ = next;
    }

    if (input_ != nullptr && output_ != nullptr) {
        convolver_.process(input_, output_, frames);
        float gain = levelGain_;
        const float target = levelTarget_;
        const float keep = levelCoefficient_;
        for (std::uint32_t i = 0; i < frames; ++i) {
            gain = target + keep * (gain - target);
            output_[i] *= gain;
        }
        levelGain_ = gain;
    }
    writeNotify();
}

// A filter the convolver let go of: a file's that was replaced meanwhile is
// sent to the worker to be freed.
void CabinetInstance::takeRetired() {
    for (convolution::ImpulseFilter* done = convolver_.takeRetired(); done != nullptr;
         done = convolver_.takeRetired()) {
        if (done == fadingOut_)
            fadingOut_ = nullptr;
        for (convolution::ImpulseFilter*& filter : stale_)
            if (filter == done && schedule_ != nullptr) {
                filter = nullptr;
                scheduleFree(done);
            }
    }
}

void CabinetInstance::scheduleFree(convolution::ImpulseFilter* filter) {
    Message message;
    const std::uint32_t size = message.fill(Job::kFreeFilter, filter, nullptr, 0);
    if (schedule_->schedule_work(schedule_->handle, size, message.bytes) != LV2_WORKER_SUCCESS) {
        // The host's queue is full: keep it, to be freed at cleanup.
        for (convolution::ImpulseFilter*& slot : stale_)
            if (slot == nullptr) {
                slot = filter;
                return;
            }
    }
}

void CabinetInstance::retire(convolution::ImpulseFilter* filter, bool freeHere) {
    if (filter == nullptr)
        return;
    if (filter != playing_ && filter != fadingOut_) {
        if (freeHere || schedule_ == nullptr)
            convolution::Convolver::destroyFilter(filter);
        else
            scheduleFree(filter);
        return;
    }
    for (convolution::ImpulseFilter*& slot : stale_)
        if (slot == nullptr) {
            slot = filter;
            return;
        }
}

// Restore's only: the session has no file, or one that cannot be played.
void CabinetInstance::forgetFile() {
    retire(fileFilter_, true);
    fileFilter_ = nullptr;
    filePath_[0] = '\0';
    playingFile_ = false;
}

void CabinetInstance::acceptFile(convolution::ImpulseFilter* filter, const char* path, bool freeHere) {
    convolution::ImpulseFilter* old = fileFilter_;
    fileFilter_ = filter;
    std::strncpy(filePath_, path, sizeof filePath_ - 1);
    filePath_[sizeof filePath_ - 1] = '\0';
    playingFile_ = true;
    notifyPath_ = true;
    retire(old, freeHere);
}

convolution::ImpulseFilter* CabinetInstance::loadFile(const char* path) {
    impulses::Impulse impulse;
    const impulses::LoadReport report = impulses::loadImpulseFile(path, sampleRate_, impulse);
    if (!report.ok) {
        lv2_log_error(&logger_, "fernwick cabinet: %s; the cabinet playing before plays on\n", report.message);
        return nullptr;
    }
    if (report.message[0] != '\0')
        lv2_log_note(&logger_, "fernwick cabinet: %s\n", report.message);
    const double gain = impulses::loudnessGain(impulse.samples, impulse.length, sampleRate_);
    for (std::size_t i = 0; i < impulse.length; ++i)
        impulse.samples[i] = static_cast<float>(impulse.samples[i] * gain);
    convolution::ImpulseFilter* filter = convolver_.makeFilter(impulse.samples, impulse.length);
    if (filter == nullptr) {
        lv2_log_error(&logger_, "fernwick cabinet: out of memory for %s; the cabinet playing before plays on\n", path);
        return nullptr;
    }
    lv2_log_note(&logger_, "fernwick cabinet: playing %s (%.3f s at %.0f Hz)\n", path,
                 static_cast<double>(impulse.length) / sampleRate_, sampleRate_);
    return filter;
}

LV2_Worker_Status CabinetInstance::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                        std::uint32_t size, const void* data) {
    const ReceivedMessage message(size, data);
    if (!message.valid)
        return LV2_WORKER_ERR_UNKNOWN;
    if (message.head.job == Job::kFreeFilter) {
        convolution::Convolver::destroyFilter(message.head.filter);
        return LV2_WORKER_SUCCESS;
    }
    if (message.head.job != Job::kLoadFile || message.path == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    convolution::ImpulseFilter* filter = loadFile(message.path);
    Message reply;
    const std::uint32_t replySize = reply.fill(Job::kLoadFile, filter, message.path, std::strlen(message.path));
    if (respond(handle, replySize, reply.bytes) != LV2_WORKER_SUCCESS) {
        convolution::Convolver::destroyFilter(filter);
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status CabinetInstance::workResponse(std::uint32_t size, const void* data) {
    const ReceivedMessage message(size, data);
    if (!message.valid || message.head.job != Job::kLoadFile || message.path == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    if (message.head.filter != nullptr)
        acceptFile(message.head.filter, message.path, false);
    else
        notifyPath_ = true; // the host shows the file that plays on
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status CabinetInstance::save(LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
                                       const LV2_Feature* const* features) {
    const bool file = fileFilter_ != nullptr && filePath_[0] != '\0';
    if (file) {
        const HostPaths paths(features);
        char* abstract = paths.abstractOf(filePath_);
        const char* stored = abstract != nullptr ? abstract : filePath_;
        const LV2_State_Status status = store(handle, uris_.impulseFile, stored, std::strlen(stored) + 1,
                                              uris_.atomPath, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        paths.release(abstract);
        if (status != LV2_STATE_SUCCESS)
            return status;
    }
    const std::int32_t playing = file && playingFile_ ? 1 : 0;
    return store(handle, uris_.playingFile, &playing, sizeof playing, uris_.atomBool,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status CabinetInstance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t,
                                          const LV2_Feature* const* features) {
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, uris_.impulseFile, &size, &type, &flags);
    // The session's cabinet control is the host's to restore; its next value
    // is taken as it is, not as a move away from the file.
    lastCabinet_ = -1.0f;
    if (value == nullptr || type != uris_.atomPath || size == 0) {
        forgetFile();
        return LV2_STATE_SUCCESS;
    }
    const char* stored = static_cast<const char*>(value);
    const HostPaths paths(features);
    char* absolute = paths.absoluteOf(stored);
    const char* path = absolute != nullptr ? absolute : stored;
    convolution::ImpulseFilter* filter = loadFile(path);
    if (filter != nullptr) {
        acceptFile(filter, path, true);
        const void* playing = retrieve(handle, uris_.playingFile, &size, &type, &flags);
        playingFile_ = playing == nullptr || type != uris_.atomBool || size != sizeof(std::int32_t) ||
                       *static_cast<const std::int32_t*>(playing) != 0;
    } else {
        lv2_log_warning(&logger_,
                        "fernwick cabinet: the session's impulse file %s cannot be played; playing the "
                        "default cabinet instead\n",
                        path);
        forgetFile();
    }
    paths.release(absolute);
    return LV2_STATE_SUCCESS;
}

} // namespace fernwick::cabinet
