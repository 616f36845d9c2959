#pragma once

// One instance of the cabinet: a zero-latency convolution with one of the
// built-in cabinets or the guitarist's impulse file, and an output level.
//
// Who owns what: the instance owns every impulse filter, the built-ins'
// (made at instantiate, kept to cleanup) and the loaded file's; the
// convolver only plays them. A file's filter is made on the worker thread
// and handed to run; the one it replaces is handed back to the worker to be
// freed once the convolver has faded away from it.

#include <cstddef>
#include <cstdint>
#include <limits>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include "cabinet/cabinet_uris.h"
#include "cabinets/cabinets.h"
#include "convolution/convolver.h"

namespace fernwick::cabinet {

enum Port : std::uint32_t { kIn = 0, kOut = 1, kControl = 2, kNotify = 3, kCabinet = 4, kLevel = 5, kPortCount = 6 };

// The cabinet control's positions: the built-ins in their order, then the
// loaded file.
inline constexpr std::uint32_t kFilePosition = static_cast<std::uint32_t>(cabinets::kCabinetCount);
inline constexpr std::uint32_t kDefaultCabinet = 1; // closed 2x12

// The longest path a worker message carries, its terminating zero included.
inline constexpr std::size_t kMaxPath = 4096;

class CabinetInstance {
public:
    // Instantiation class. Null for an unusable rate, without urid:map, or
    // when memory runs out; nothing is left allocated then.
    static CabinetInstance* create(double sampleRate, const LV2_Feature* const* features);
    static void destroy(CabinetInstance* instance);

    void connectPort(std::uint32_t port, void* data);
    void activate();
    void run(std::uint32_t frames);

    // Worker interface: work runs on the host's worker thread, the response
    // and end of run on the audio thread.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, std::uint32_t size,
                           const void* data);
    LV2_Worker_Status workResponse(std::uint32_t size, const void* data);

    // State interface, instantiation class (never concurrent with run).
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t flags,
                          const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t flags,
                             const LV2_Feature* const* features);

    ~CabinetInstance();

private:
    CabinetInstance() = default;
    bool build(double rate, const LV2_Feature* const* features);

    // The filter that should be playing now.
    convolution::ImpulseFilter* wanted() const;
    void readControl();
    void writeNotify();
    // A newly loaded file's filter takes the old one's place; the old one is
    // freed at once where that is safe (freeHere), else once the convolver
    // has faded away from it.
    void acceptFile(convolution::ImpulseFilter* filter, const char* path, bool freeHere);
    void retire(convolution::ImpulseFilter* filter, bool freeHere);
    void forgetFile();
    void takeRetired();
    void scheduleFree(convolution::ImpulseFilter* filter);
    // Loads, normalises and designs a file's filter; logs what it found.
    // Worker thread or restore; null when the file cannot be played.
    convolution::ImpulseFilter* loadFile(const char* path);

    // Ports.
    const float* input_ = nullptr;
    float* output_ = nullptr;
    const LV2_Atom_Sequence* control_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    const float* cabinetPort_ = nullptr;
    const float* levelPort_ = nullptr;

    // Host features.
    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    LV2_Log_Logger logger_{};
    CabinetUris uris_;
    LV2_Atom_Forge forge_{};

    double sampleRate_ = 0.0;
    convolution::Convolver convolver_;
    convolution::ImpulseFilter* builtIn_[cabinets::kCabinetCount] = {};

    // The loaded file, its path as the host gave it, and whether it plays.
    convolution::ImpulseFilter* fileFilter_ = nullptr;
    char filePath_[kMaxPath] = {};
    bool playingFile_ = false;
    // Older files' filters still in the convolver, freed when it lets go.
    convolution::ImpulseFilter* stale_[4] = {};

    // What the convolver plays and what it is fading away from.
    convolution::ImpulseFilter* playing_ = nullptr;
    convolution::ImpulseFilter* fadingOut_ = nullptr;

    // The cabinet control as last seen; negative before the first run after
    // instantiate or restore, which take it as it is rather than as a move.
    float lastCabinet_ = -1.0f;
    bool notifyPath_ = false;
    // The first run after instantiate or activate starts the cabinet at once,
    // without a fade from silence, so that an impulse comes out at sample 0.
    bool snapNextRun_ = true;

    float levelGain_ = 1.0f;       // the output level now, linear
    float levelCoefficient_ = 0.f; // one-pole glide per sample
    // The level control as last turned into levelTarget_; NaN before the first.
    float lastLevelDb_ = std::numeric_limits<float>::quiet_NaN();
    float levelTarget_ = 1.0f;
};

} // namespace fernwick::cabinet
