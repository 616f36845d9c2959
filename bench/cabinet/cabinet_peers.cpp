// The cabinet's speed against the convolvers guitarists use instead, in one
// run of one host: nanoseconds per sample of run at blocks of 16, 64, 256
// and 1024, at 48000 Hz, each plug-in given the same 200 ms impulse file
// (decaying noise, bench_impulse.h) where it loads one, playing the guitar
// phrase. The peers are Debian's packages, driven as black boxes through
// lilv; the cabinet is the library this build made, opened with dlopen.
// Both are run by the same host code: the same features (urid:map and unmap,
// the worker, options with the largest and, but for the cabinet's "no
// nominal block" rows, the nominal block length, buf-size's bounded block
// length, the log, state's map of paths), the same buffers and the same
// timed cycle (copy the next block of input in, run, the worker's
// responses, end of run).
//
// Before timing, an impulse is played through each instance and its output
// read back: where a file was given, the response must be the file's, from
// its first tap to its last (a plug-in that did not load it is reported and
// left out; the cabinet not loading it is an error). The peer without file
// loading plays its built-in impulse, whose length the response shows; the
// cabinet is timed again with an impulse of that length beside it.
//
// Rounds are interleaved (every instance once per round, the order rotated
// from round to round) and each row's ratio to the cabinet is taken round by
// round, so that the machine's drift cancels; medians are reported. The end
// of every timed stretch is checked against the input convolved directly
// with the instance's impulse: one whose output was not that timed
// something else, and is reported so, not timed. Run faster than the audio
// clock, a peer that convolves on threads of its own may fall behind and
// stop convolving; such a peer is timed again paced at the audio clock, a
// fresh instance beside a fresh cabinet, its cost the time of its cycles on
// the host's thread plus the processor time of every other thread. The
// table says how many threads each instance started.
//
//   cabinet_peers [--rounds N] [--samples N] [--csv FILE] [--pin] [--no-paced] [--progress] [--short]
//     --rounds    rounds (default 11)
//     --samples   samples per measurement, a multiple of 8192 (default 262144)
//     --csv       also write the results there, a '#' line first
//     --pin       pin the process to the core it started on, before any
//                 instance exists (a peer's threads then share that core)
//     --no-paced  no paced runs
//     --progress  say on stderr what is being timed
//     --short     one round of 8192 samples, no paced runs: that it runs, nothing more
//   FERNWICK_BENCH_CABINET_LIBRARY: the cabinet's library, if not this build's.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "bench/cabinet/bench_impulse.h"
#include "kit/cabinet_host.h"
#include "kit/guitar_phrase.h"

namespace {

using fernwick::kit::UridMap;

constexpr double kRate = 48000.0;
constexpr std::size_t kImpulseTaps = 9600; // 200 ms at 48 kHz
constexpr std::uint32_t kBlocks[] = {16, 64, 256, 1024};
constexpr std::uint32_t kMaxBlock = 8192;
constexpr std::uint32_t kPeriod = 8192; // the longest period of the cabinet's work
constexpr std::size_t kAtomBytes = 65536;

// A plug-in to time: the cabinet or a peer found through lilv.
struct PeerSpec {
    const char* name;
    const char* uri;
    const char* fileProperty; // patch:Set's property for an impulse file; null: built-in impulse only
    std::vector<std::pair<const char*, float>> controls; // symbol, value; others at their defaults
};

// Debian 12's convolvers for a guitar's cabinet. ir.lv2 is not timed: it
// takes its impulse files only from its own GTK interface (through
// instance-access), with no atom port, patch message or state for them, so
// a host without that interface cannot give it one; the benchmark finds it
// by its bundle and shows what it plays without one.
const PeerSpec kPeers[] = {
    // lsp-plugins-lv2: answers to the property under its own URI, not the
    // Turtle's prefix; channel 1 of the file; no dry signal.
    {"LSP Impulse Responses Mono (lsp-plugins-lv2)",
     "http://lsp-plug.in/plugins/lv2/impulse_responses_mono",
     "http://lsp-plug.in/plugins/lv2/impulse_responses_mono/ports#ifn",
     {{"cs", 1.0f}, {"dry", 0.0f}}},
    // guitarix-lv2: its built-in impulses only.
    {"GxCabinet (guitarix-lv2)", "http://guitarix.sourceforge.net/plugins/gx_cabinet#CABINET", nullptr, {}},
};

enum class PortKind { kAudioIn, kAudioOut, kControlIn, kControlOut, kAtomIn, kAtomOut, kOther };

struct PortPlan {
    PortKind kind;
    float value = 0.0f; // a control input's
};

double secondsOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::size_t threadCount() {
    std::size_t n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            n += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return n;
}

// Peers print what they do to the terminal while they instantiate and load;
// the table goes without it.
class QuietStreams {
public:
    QuietStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        out_ = dup(1);
        err_ = dup(2);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (out_ >= 0)
            dup2(out_, 1), close(out_);
        if (err_ >= 0)
            dup2(err_, 2), close(err_);
    }
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;

private:
    int out_ = -1, err_ = -1;
};

double median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The host every instance runs in, the same code for the cabinet and the
// peers.
class Hosted {
public:
    Hosted(UridMap& map, std::uint32_t block, bool tellNominal) : map_(map), block_(block) {
        maxBlock_ = static_cast<std::int32_t>(kMaxBlock);
        nominal_ = static_cast<std::int32_t>(block);
        rate_ = static_cast<float>(kRate);
        const LV2_URID atomInt = map.map(LV2_ATOM__Int);
        std::size_t n = 0;
        options_[n++] = {LV2_OPTIONS_INSTANCE, 0,       map.map(LV2_BUF_SIZE__maxBlockLength),
                         sizeof(std::int32_t), atomInt, &maxBlock_};
        if (tellNominal)
            options_[n++] = {LV2_OPTIONS_INSTANCE, 0,       map.map(LV2_BUF_SIZE__nominalBlockLength),
                             sizeof(std::int32_t), atomInt, &nominal_};
        options_[n++] = {LV2_OPTIONS_INSTANCE,     0,     map.map(LV2_PARAMETERS__sampleRate), sizeof(float),
                         map.map(LV2_ATOM__Float), &rate_};
        options_[n] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    }
    ~Hosted() {
        if (lilv_ != nullptr)
            lilv_instance_free(lilv_);
        else if (handle_ != nullptr)
            descriptor_->cleanup(handle_);
        if (library_ != nullptr)
            dlclose(library_);
    }
    Hosted(const Hosted&) = delete;
    Hosted& operator=(const Hosted&) = delete;

    const LV2_Feature* const* features() { return features_; }

    // The cabinet, from its library.
    bool openCabinet(const char* path) {
        library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            error_ = dlerror();
            return false;
        }
        using Entry = const LV2_Descriptor* (*)(std::uint32_t);
        const auto entry = reinterpret_cast<Entry>(dlsym(library_, "lv2_descriptor"));
        for (std::uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
            if (std::strcmp(entry(i)->URI, fernwick::kit::kCabinetUri) == 0)
                descriptor_ = entry(i);
        if (descriptor_ == nullptr) {
            error_ = "no cabinet in " + std::string(path);
            return false;
        }
        handle_ = descriptor_->instantiate(descriptor_, kRate, "", features_);
        if (handle_ == nullptr) {
            error_ = "the cabinet did not instantiate";
            return false;
        }
        ports_ = {{PortKind::kAudioIn}, {PortKind::kAudioOut},        {PortKind::kAtomIn},
                  {PortKind::kAtomOut}, {PortKind::kControlIn, 4.0f}, {PortKind::kControlIn, 0.0f}};
        return finishOpening();
    }

    // A peer, from lilv's world.
    bool openPeer(LilvWorld* world, const LilvPlugin* plugin, const PeerSpec& spec) {
        lilv_ = lilv_plugin_instantiate(plugin, kRate, features_);
        if (lilv_ == nullptr) {
            error_ = "did not instantiate";
            return false;
        }
        descriptor_ = lilv_instance_get_descriptor(lilv_);
        handle_ = lilv_instance_get_handle(lilv_);
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> defaults(count);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        for (std::uint32_t p = 0; p < count; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool in = lilv_port_is_a(plugin, port, input);
            PortPlan plan{PortKind::kOther};
            if (lilv_port_is_a(plugin, port, audio)) {
                plan.kind = in ? PortKind::kAudioIn : PortKind::kAudioOut;
            } else if (lilv_port_is_a(plugin, port, atom)) {
                plan.kind = in ? PortKind::kAtomIn : PortKind::kAtomOut;
            } else if (lilv_port_is_a(plugin, port, control)) {
                plan.kind = in ? PortKind::kControlIn : PortKind::kControlOut;
                plan.value = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
                for (const auto& [name, value] : spec.controls)
                    if (std::strcmp(name, symbol) == 0)
                        plan.value = value;
            }
            ports_.push_back(plan);
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
        lilv_node_free(input);
        return finishOpening();
    }

    const std::string& error() const { return error_; }
    std::uint32_t block() const { return block_; }

    // A patch:Set of `property` to the file, on the first atom input, with
    // the next cycle.
    bool sendFile(const char* property, const std::string& path) {
        if (atomIn_ == nullptr)
            return false;
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map_.mapFeature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(atomIn_), kAtomBytes);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, map_.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, map_.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, map_.map(property));
        lv2_atom_forge_key(&forge, map_.map(LV2_PATCH__value));
        lv2_atom_forge_path(&forge, path.c_str(), static_cast<std::uint32_t>(path.size()));
        lv2_atom_forge_pop(&forge, &object);
        lv2_atom_forge_pop(&forge, &sequence);
        return true;
    }

    // One block: input copied in, outputs' atom space given, run, then what
    // run asked of the worker, its responses and the end of run. The worker
    // runs here, right after run, as a host's worker thread that is never
    // late would.
    // Paced, each cycle waits for its block's time on the audio clock, as a
    // host's does, and the time of the cycles is added up.
    void cycle(const float* input) {
        double start = 0.0;
        if (paced_) {
            deadline_ += static_cast<double>(block_) / kRate;
            const double seconds = std::floor(deadline_);
            const timespec until{static_cast<time_t>(seconds), static_cast<long>((deadline_ - seconds) * 1e9)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            start = secondsOf(CLOCK_MONOTONIC);
        }
        std::memcpy(audioIn_.data(), input, block_ * sizeof(float));
        for (LV2_Atom_Sequence* out : atomOut_) {
            out->atom.size = kAtomBytes - sizeof(LV2_Atom);
            out->atom.type = chunk_;
        }
        descriptor_->run(handle_, block_);
        if (!requests_.empty())
            serveWorker();
        if (worker_ != nullptr && worker_->end_run != nullptr)
            worker_->end_run(handle_);
        if (atomIn_ != nullptr && atomIn_->atom.size != sizeof(LV2_Atom_Sequence_Body))
            emptyAtomIn();
        if (paced_)
            cycleSeconds_ += secondsOf(CLOCK_MONOTONIC) - start;
    }
    void pace() {
        paced_ = true;
        deadline_ = secondsOf(CLOCK_MONOTONIC);
    }
    double cycleSeconds() const { return cycleSeconds_; }

    // Plays samples of input from `position` on, wrapping around; the last
    // kept.size() samples of output (whole blocks) are kept.
    void play(const std::vector<float>& input, std::size_t& position, std::size_t samples,
              std::vector<float>* kept = nullptr) {
        const std::size_t keepFrom = kept != nullptr ? samples - kept->size() : samples;
        for (std::size_t done = 0; done < samples; done += block_) {
            cycle(input.data() + position);
            position = (position + block_) % input.size();
            if (done >= keepFrom)
                std::memcpy(kept->data() + (done - keepFrom), audioOut_.front().data(), block_ * sizeof(float));
        }
    }

    // What one sample in gives: `length` samples of output, in blocks.
    std::vector<float> response(std::size_t length) {
        std::vector<float> in(block_, 0.0f), out;
        in[0] = 1.0f;
        while (out.size() < length) {
            cycle(in.data());
            in[0] = 0.0f;
            out.insert(out.end(), audioOut_.front().begin(), audioOut_.front().begin() + block_);
        }
        out.resize(length);
        return out;
    }

    std::size_t scheduled() const { return scheduled_; }
    const std::vector<std::string>& log() const { return log_; }

private:
    bool finishOpening() {
        worker_ = static_cast<const LV2_Worker_Interface*>(
            descriptor_->extension_data != nullptr ? descriptor_->extension_data(LV2_WORKER__interface) : nullptr);
        chunk_ = map_.map(LV2_ATOM__Chunk);
        audioIn_.assign(kMaxBlock, 0.0f);
        for (std::uint32_t p = 0; p < ports_.size(); ++p) {
            PortPlan& plan = ports_[p];
            void* data = nullptr;
            switch (plan.kind) {
            case PortKind::kAudioIn:
                // The first audio input gets the signal, any other silence.
                data = firstAudioIn_ ? audioIn_.data() : silence_.data();
                firstAudioIn_ = false;
                break;
            case PortKind::kAudioOut:
                audioOut_.emplace_back(kMaxBlock, 0.0f);
                data = audioOut_.back().data();
                break;
            case PortKind::kControlIn:
            case PortKind::kControlOut:
                data = &plan.value;
                break;
            case PortKind::kAtomIn:
            case PortKind::kAtomOut:
                atoms_.emplace_back(new std::uint64_t[kAtomBytes / sizeof(std::uint64_t)]());
                data = atoms_.back().get();
                if (plan.kind == PortKind::kAtomIn && atomIn_ == nullptr)
                    atomIn_ = static_cast<LV2_Atom_Sequence*>(data);
                else if (plan.kind == PortKind::kAtomOut)
                    atomOut_.push_back(static_cast<LV2_Atom_Sequence*>(data));
                else
                    initEmpty(static_cast<LV2_Atom_Sequence*>(data));
                break;
            case PortKind::kOther:
                break;
            }
            descriptor_->connect_port(handle_, p, data);
        }
        if (audioOut_.empty()) {
            error_ = "has no audio output";
            return false;
        }
        if (atomIn_ != nullptr)
            emptyAtomIn();
        if (descriptor_->activate != nullptr)
            descriptor_->activate(handle_);
        return true;
    }
    void initEmpty(LV2_Atom_Sequence* sequence) {
        sequence->atom.type = map_.map(LV2_ATOM__Sequence);
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }
    void emptyAtomIn() { initEmpty(atomIn_); }

    void serveWorker() {
        // Work may be asked for again by a response: a few passes at most.
        for (int pass = 0; pass < 8 && !requests_.empty(); ++pass) {
            std::vector<std::vector<std::uint8_t>> requests;
            requests.swap(requests_);
            for (const std::vector<std::uint8_t>& request : requests)
                if (worker_ != nullptr)
                    worker_->work(handle_, respond, this, static_cast<std::uint32_t>(request.size()), request.data());
            std::vector<std::vector<std::uint8_t>> responses;
            responses.swap(responses_);
            for (const std::vector<std::uint8_t>& response : responses)
                worker_->work_response(handle_, static_cast<std::uint32_t>(response.size()), response.data());
        }
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<Hosted*>(h)->responses_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data) {
        auto* self = static_cast<Hosted*>(h);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        self->requests_.emplace_back(bytes, bytes + size);
        self->scheduled_ += 1;
        return LV2_WORKER_SUCCESS;
    }
    static int logPrintf(LV2_Log_Handle h, LV2_URID, const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        const int n = logVPrintf(h, 0, format, arguments);
        va_end(arguments);
        return n;
    }
    static int logVPrintf(LV2_Log_Handle h, LV2_URID, const char* format, va_list arguments) {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        static_cast<Hosted*>(h)->log_.emplace_back(text);
        return n;
    }
    static char* samePath(void*, const char* path) { return strdup(path); }

    UridMap& map_;
    std::uint32_t block_;
    std::string error_;
    void* library_ = nullptr;
    LilvInstance* lilv_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    std::vector<PortPlan> ports_;

    std::vector<float> audioIn_;
    std::vector<float> silence_ = std::vector<float>(kMaxBlock, 0.0f);
    bool firstAudioIn_ = true;
    std::vector<std::vector<float>> audioOut_;
    std::vector<std::unique_ptr<std::uint64_t[]>> atoms_;
    LV2_Atom_Sequence* atomIn_ = nullptr;
    std::vector<LV2_Atom_Sequence*> atomOut_;
    LV2_URID chunk_ = 0;

    std::vector<std::vector<std::uint8_t>> requests_, responses_;
    std::size_t scheduled_ = 0;
    std::vector<std::string> log_;

    bool paced_ = false;
    double deadline_ = 0.0, cycleSeconds_ = 0.0;
    std::int32_t maxBlock_ = 0, nominal_ = 0;
    float rate_ = 0.0f;
    LV2_Options_Option options_[4]{};
    LV2_Worker_Schedule schedule_{this, schedule};
    LV2_Log_Log logger_{this, logPrintf, logVPrintf};
    LV2_State_Map_Path mapPath_{nullptr, samePath, samePath};
    LV2_State_Free_Path freePath_{nullptr, [](LV2_State_Free_Path_Handle, char* path) { std::free(path); }};
    LV2_Feature mapFeature_{LV2_URID__map, &map_.mapFeature};
    LV2_Feature unmapFeature_{LV2_URID__unmap, &map_.unmapFeature};
    LV2_Feature scheduleFeature_{LV2_WORKER__schedule, &schedule_};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_};
    LV2_Feature boundedFeature_{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature logFeature_{LV2_LOG__log, &logger_};
    LV2_Feature mapPathFeature_{LV2_STATE__mapPath, &mapPath_};
    LV2_Feature freePathFeature_{LV2_STATE__freePath, &freePath_};
    const LV2_Feature* features_[9] = {&mapFeature_,     &unmapFeature_,    &scheduleFeature_,
                                       &optionsFeature_, &boundedFeature_,  &logFeature_,
                                       &mapPathFeature_, &freePathFeature_, nullptr};
};

// Where the response of one sample lies, and how closely it is the impulse.
struct ResponseCheck {
    std::size_t first = 0, last = 0; // first and last sample above -100 dB of the peak
    double match = 0.0;              // normalised correlation with the impulse, from `first` on
    std::size_t taps() const { return last - first + 1; }
};

ResponseCheck checkResponse(const std::vector<float>& response, const std::vector<float>& impulse) {
    ResponseCheck check;
    float peak = 0.0f;
    for (float v : response)
        peak = std::max(peak, std::fabs(v));
    if (!(peak > 0.0f))
        return check;
    bool found = false;
    for (std::size_t i = 0; i < response.size(); ++i)
        if (std::fabs(response[i]) > peak * 1e-5f) {
            check.first = found ? check.first : i;
            check.last = i;
            found = true;
        }
    double rr = 0.0, ii = 0.0, ri = 0.0;
    for (std::size_t i = 0; i < impulse.size() && check.first + i < response.size(); ++i) {
        const double r = response[check.first + i], m = impulse[i];
        rr += r * r;
        ii += m * m;
        ri += r * m;
    }
    check.match = rr > 0.0 && ii > 0.0 ? ri / std::sqrt(rr * ii) : 0.0;
    return check;
}

// One instance at one block size: what its response was before the rounds
// (the impulse it must go on playing) and its times.
struct BlockRun {
    std::unique_ptr<Hosted> instance;
    std::vector<float> expected; // the impulse, from the response's first sample
    ResponseCheck before;
    bool convolvedThroughout = true; // its output was its input through the impulse in every round
    std::string fault;               // why not
    std::size_t threads = 0;         // started by its instantiate and load
    std::vector<double> ns, cpuNs;   // per round: wall time and processor time per sample
};

// One row of the table: a plug-in with one impulse, told the nominal block
// or not, an instance per block size.
struct Row {
    std::string name;
    std::string uri;
    bool file = true;     // the impulse file given, or the plug-in's built-in impulse
    std::size_t taps = 0; // the impulse's length, as its response shows for a built-in one
    bool nominal = true;
    bool cabinet = false;
    std::string path;               // the cabinet's: its impulse file
    const PeerSpec* spec = nullptr; // a peer's, and its plug-in in lilv's world
    const LilvPlugin* plugin = nullptr;
    std::vector<BlockRun> blocks; // one per kBlocks
    std::size_t scheduledWhileTimed = 0;
    int reference = -1, unsaidReference = -1; // the cabinet's rows with the same impulse
};

struct Settings {
    int rounds = 11;
    std::size_t samples = 262144;
    std::string csv;
    bool pin = false;
    bool progress = false;
    bool paced = true;
};

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--rounds" && hasValue)
            settings.rounds = std::atoi(argv[++i]);
        else if (a == "--samples" && hasValue)
            settings.samples = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--csv" && hasValue)
            settings.csv = argv[++i];
        else if (a == "--pin")
            settings.pin = true;
        else if (a == "--progress")
            settings.progress = true;
        else if (a == "--no-paced")
            settings.paced = false;
        else if (a == "--short") {
            settings.rounds = 1;
            settings.samples = kPeriod;
            settings.paced = false;
        } else
            return false;
    }
    return settings.rounds >= 1 && settings.samples >= kPeriod && settings.samples % kPeriod == 0;
}

std::string processorName() {
    std::string name = "unknown processor", family, model;
    bool guest = false;
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, info) != nullptr) {
            std::string text(line);
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos)
                continue;
            std::string key = text.substr(0, colon);
            key.erase(key.find_last_not_of(" \t") + 1);
            std::string value = text.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\n") + 1);
            if (key == "model name" && name == "unknown processor")
                name = value;
            else if (key == "cpu family" && family.empty())
                family = value;
            else if (key == "model" && model.empty())
                model = value;
            else if (key == "flags" && (" " + value + " ").find(" hypervisor ") != std::string::npos)
                guest = true;
        }
        std::fclose(info);
    }
    if (!family.empty())
        name += " (family " + family + " model " + model + (guest ? ", a virtual machine's" : "") + ")";
    return name;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
    return text;
}

constexpr std::size_t kProbeLength = 48000;
// Output samples checked at the end of each timed stretch (a whole block at
// least).
constexpr std::size_t kKept = 256;

// How closely `kept`, the output up to the input's `end` (wrapping around),
// is the input convolved with `impulse` delayed by `latency`: normalised
// correlation, scale apart, computed directly.
double outputMatch(const std::vector<float>& kept, const std::vector<float>& input, std::size_t end,
                   const std::vector<float>& impulse, std::size_t latency) {
    const std::size_t length = input.size();
    double kk = 0.0, ee = 0.0, ke = 0.0;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        // Output sample n of kept is input sample `back` before `end`.
        const std::size_t back = kept.size() - n + latency;
        double expected = 0.0;
        for (std::size_t k = 0; k < impulse.size(); ++k)
            expected += static_cast<double>(impulse[k]) * input[(end + 2 * length - back - k) % length];
        kk += static_cast<double>(kept[n]) * kept[n];
        ee += expected * expected;
        ke += static_cast<double>(kept[n]) * expected;
    }
    return kk > 0.0 && ee > 0.0 ? ke / std::sqrt(kk * ee) : 0.0;
}

// Whether the instance plays `expected` from sample `first` on.
bool playsImpulse(const ResponseCheck& check, const std::vector<float>& expected, std::size_t first) {
    return check.first == first && check.taps() + 16 >= expected.size() && check.match >= 0.99;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: %s [--rounds N] [--samples N (a multiple of %u)] [--csv FILE] [--pin] [--no-paced] "
                     "[--progress] [--short]\n",
                     argv[0], kPeriod);
        return 2;
    }
    int core = -1;
    if (settings.pin) {
        core = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        if (core < 0 || sched_setaffinity(0, sizeof one, &one) != 0) {
            std::fprintf(stderr, "%s: cannot pin to a core; timing unpinned\n", argv[0]);
            core = -1;
        }
    }
    const char* cabinetLibrary = std::getenv("FERNWICK_BENCH_CABINET_LIBRARY") != nullptr
                                     ? std::getenv("FERNWICK_BENCH_CABINET_LIBRARY")
                                     : FERNWICK_CABINET_LIBRARY_PATH;

    fernwick::bench::ScratchFolder folder;
    const std::vector<float> impulse = fernwick::bench::benchImpulse(kImpulseTaps);
    const std::string impulseFile = folder.impulseFile("impulse-200ms.wav", impulse, 48000);
    if (impulseFile.empty()) {
        std::fprintf(stderr, "%s: cannot write the impulse file\n", argv[0]);
        return 1;
    }
    std::vector<float> input = fernwick::kit::guitarPhrase(kRate, 4.0, 0.25f);
    input.resize(input.size() / kPeriod * kPeriod);
    const std::vector<float> silence(kPeriod, 0.0f);

    UridMap map;
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    const LilvPlugins* all = lilv_world_get_all_plugins(world);

    std::vector<Row> rows;
    std::vector<std::string> notes;

    // The cabinet with a file of `taps` taps, told the nominal block or not.
    const auto addCabinet = [&](const std::string& file, const std::vector<float>& taps, bool nominal) -> bool {
        Row row;
        row.name = nominal ? "fernwick cabinet, nominal block given" : "fernwick cabinet, no nominal block";
        row.uri = fernwick::kit::kCabinetUri;
        row.taps = taps.size();
        row.nominal = nominal;
        row.cabinet = true;
        row.path = file;
        for (std::uint32_t block : kBlocks) {
            BlockRun run;
            const std::size_t threadsBefore = threadCount();
            run.instance = std::make_unique<Hosted>(map, block, nominal);
            if (!run.instance->openCabinet(cabinetLibrary)) {
                std::fprintf(stderr, "%s: %s\n", argv[0], run.instance->error().c_str());
                return false;
            }
            run.instance->sendFile(fernwick::kit::kImpulseFileUri, file);
            std::size_t position = 0;
            run.instance->play(silence, position, kPeriod);
            run.before = checkResponse(run.instance->response(kProbeLength), taps);
            if (!playsImpulse(run.before, taps, 0)) {
                std::fprintf(stderr,
                             "%s: the cabinet did not play %s at block %u: response from %zu to %zu, match %.4f\n",
                             argv[0], file.c_str(), block, run.before.first, run.before.last, run.before.match);
                for (const std::string& line : run.instance->log())
                    std::fprintf(stderr, "  %s", line.c_str());
                return false;
            }
            run.threads = threadCount() - threadsBefore;
            run.expected = taps;
            row.blocks.push_back(std::move(run));
        }
        rows.push_back(std::move(row));
        return true;
    };

    if (!addCabinet(impulseFile, impulse, true) || !addCabinet(impulseFile, impulse, false))
        return 1;
    std::vector<float> builtInLengthImpulse;
    for (const PeerSpec& spec : kPeers) {
        LilvNode* uri = lilv_new_uri(world, spec.uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(all, uri);
        lilv_node_free(uri);
        if (plugin == nullptr) {
            notes.push_back(std::string(spec.name) + ": not installed, not timed");
            continue;
        }
        Row row;
        row.name = spec.name;
        row.uri = spec.uri;
        row.spec = &spec;
        row.plugin = plugin;
        row.file = spec.fileProperty != nullptr;
        bool usable = true;
        for (std::uint32_t block : kBlocks) {
            const QuietStreams quiet;
            BlockRun run;
            const std::size_t threadsBefore = threadCount();
            run.instance = std::make_unique<Hosted>(map, block, true);
            if (!run.instance->openPeer(world, plugin, spec)) {
                notes.push_back(std::string(spec.name) + ": " + run.instance->error() + ", not timed");
                usable = false;
                break;
            }
            if (row.file)
                run.instance->sendFile(spec.fileProperty, impulseFile);
            // A second of silence, for its worker to load and settle.
            std::size_t position = 0;
            run.instance->play(silence, position, 6 * kPeriod);
            const std::vector<float> response = run.instance->response(kProbeLength);
            run.before = checkResponse(response, impulse);
            if (row.file) {
                run.expected = impulse;
                if (!playsImpulse(run.before, impulse, run.before.first)) {
                    char text[256];
                    std::snprintf(text, sizeof text,
                                  ": did not play the file at block %u (response from %zu to %zu, match %.3f), "
                                  "not timed",
                                  block, run.before.first, run.before.last, run.before.match);
                    notes.push_back(spec.name + std::string(text));
                    usable = false;
                    break;
                }
                row.taps = impulse.size();
            } else {
                run.expected.assign(response.begin() + static_cast<std::ptrdiff_t>(run.before.first),
                                    response.begin() + static_cast<std::ptrdiff_t>(run.before.last + 1));
                row.taps = std::max(row.taps, run.before.taps());
            }
            run.threads = threadCount() - threadsBefore;
            row.blocks.push_back(std::move(run));
        }
        if (!usable)
            continue;
        // A built-in impulse is the same at every block size: one much
        // shorter is not the cabinet's.
        for (BlockRun& run : row.blocks)
            if (!row.file && run.before.taps() < row.taps / 2) {
                run.convolvedThroughout = false;
                run.fault = "its response to an impulse was " + std::to_string(run.before.taps()) +
                            (run.before.taps() == 1 ? " sample: its input unchanged" : " samples long");
            }
        if (!row.file && builtInLengthImpulse.empty())
            builtInLengthImpulse = fernwick::bench::benchImpulse(row.taps, 2);
        rows.push_back(std::move(row));
    }
    // ir.lv2, as far as a host without its interface gets.
    std::string irLv2 = "ir.lv2: not installed";
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* plugin = lilv_plugins_get(all, i);
        const std::string bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
        if (bundle.size() < 8 || bundle.compare(bundle.size() - 8, 8, "/ir.lv2/") != 0)
            continue;
        const QuietStreams quiet;
        Hosted hosted(map, 256, true);
        irLv2 = "ir.lv2: not timed; it takes impulse files only from its own GTK interface";
        if (hosted.openPeer(world, plugin, PeerSpec{"ir.lv2", "", nullptr, {}})) {
            std::size_t position = 0;
            hosted.play(silence, position, 6 * kPeriod);
            const ResponseCheck check = checkResponse(hosted.response(kProbeLength), impulse);
            irLv2 +=
                check.taps() == 1
                    ? "; without one it plays its input unchanged, " + std::to_string(check.first) + " samples late"
                    : "; without one its response to an impulse is " + std::to_string(check.taps()) + " samples long";
        }
        break;
    }
    // The cabinet again with an impulse as long as the built-in peer's.
    if (!builtInLengthImpulse.empty()) {
        const std::string file = folder.impulseFile("impulse-built-in-length.wav", builtInLengthImpulse, 48000);
        if (file.empty() || !addCabinet(file, builtInLengthImpulse, true) ||
            !addCabinet(file, builtInLengthImpulse, false))
            return 1;
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows.size(); ++c)
            if (rows[c].cabinet && rows[c].taps == rows[r].taps)
                (rows[c].nominal ? rows[r].reference : rows[r].unsaidReference) = static_cast<int>(c);

    // The rounds.
    const std::size_t blockCount = std::size(kBlocks);
    struct Cell {
        std::size_t row, block;
    };
    std::vector<Cell> cells;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t b = 0; b < blockCount; ++b)
            cells.push_back({r, b});
    std::vector<float> kept(kKept);
    for (int round = 0; round < settings.rounds; ++round) {
        std::rotate(cells.begin(), cells.begin() + (round == 0 ? 0 : 1), cells.end());
        for (const Cell& cell : cells) {
            Row& row = rows[cell.row];
            BlockRun& run = row.blocks[cell.block];
            Hosted& hosted = *run.instance;
            if (settings.progress)
                std::fprintf(stderr, "round %d: %s, %zu taps, block %u\n", round, row.name.c_str(), row.taps,
                             hosted.block());
            std::size_t position = 0;
            hosted.play(input, position, std::max<std::size_t>(8 * hosted.block(), 4096));
            const std::size_t scheduledBefore = hosted.scheduled();
            kept.resize(std::max<std::size_t>(kKept, hosted.block()));
            const double wall0 = secondsOf(CLOCK_MONOTONIC), cpu0 = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
            hosted.play(input, position, settings.samples, &kept);
            const double wall1 = secondsOf(CLOCK_MONOTONIC), cpu1 = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
            // The end of what it played must be its input through its impulse.
            const double match = outputMatch(kept, input, position, run.expected, run.before.first);
            if (match < 0.99 && run.convolvedThroughout) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "in round %d its output was not its input through its impulse (correlation %.2f)", round,
                              match);
                run.convolvedThroughout = false;
                run.fault = text;
            }
            row.scheduledWhileTimed += hosted.scheduled() - scheduledBefore;
            run.ns.push_back((wall1 - wall0) * 1e9 / static_cast<double>(settings.samples));
            run.cpuNs.push_back((cpu1 - cpu0) * 1e9 / static_cast<double>(settings.samples));
            if (settings.progress)
                std::fprintf(stderr, "  %.2f ns per sample, %.2f of processor time, %zu threads in the process\n",
                             run.ns.back(), run.cpuNs.back(), threadCount());
        }
    }
    for (const Row& row : rows)
        for (const BlockRun& run : row.blocks)
            if (row.cabinet && !run.convolvedThroughout) {
                std::fprintf(stderr, "%s: the cabinet at block %u: %s\n", argv[0], run.instance->block(),
                             run.fault.c_str());
                return 1;
            }

    // A peer that did not convolve at a block size, run faster than the
    // audio clock, may lean on threads of its own that cannot keep up: it is
    // run again, a fresh instance, paced at the audio clock, beside the
    // cabinet paced with an impulse as long. Its cost is then the time of
    // its cycles on the host's thread and the processor time of every other
    // thread meanwhile.
    struct Paced {
        const Row* row;
        std::uint32_t block;
        bool convolved = false;
        std::string fault;
        double cycleNs = 0.0, processorNs = 0.0;
    };
    std::vector<Paced> paced;
    const auto pacedRun = [&](const Row& row, std::uint32_t block) {
        Paced result{&row, block, false, "", 0.0, 0.0};
        const QuietStreams quiet;
        Hosted hosted(map, block, row.nominal);
        const bool opened =
            row.cabinet ? hosted.openCabinet(cabinetLibrary) : hosted.openPeer(world, row.plugin, *row.spec);
        if (!opened) {
            result.fault = hosted.error();
            return result;
        }
        hosted.pace();
        if (row.cabinet)
            hosted.sendFile(fernwick::kit::kImpulseFileUri, row.path);
        else if (row.file)
            hosted.sendFile(row.spec->fileProperty, impulseFile);
        std::size_t position = 0;
        hosted.play(silence, position, 6 * kPeriod);
        const std::vector<float> response = hosted.response(kProbeLength);
        const ResponseCheck before = checkResponse(response, impulse);
        std::vector<float> expected = row.blocks.front().expected;
        if (!row.file)
            expected.assign(response.begin() + static_cast<std::ptrdiff_t>(before.first),
                            response.begin() + static_cast<std::ptrdiff_t>(before.last + 1));
        if (before.taps() * 2 < row.taps) {
            result.fault = "its response to an impulse was " + std::to_string(before.taps()) + " samples long";
            return result;
        }
        position = 0;
        hosted.play(input, position, 2 * kPeriod);
        std::vector<float> kept(std::max<std::size_t>(kKept, block));
        const std::size_t samples = 12 * kPeriod;
        const double cycles0 = hosted.cycleSeconds(), own0 = secondsOf(CLOCK_THREAD_CPUTIME_ID),
                     all0 = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
        hosted.play(input, position, samples, &kept);
        const double cycles1 = hosted.cycleSeconds(), own1 = secondsOf(CLOCK_THREAD_CPUTIME_ID),
                     all1 = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
        const double match = outputMatch(kept, input, position, expected, before.first);
        if (match < 0.99) {
            char text[128];
            std::snprintf(text, sizeof text, "its output was not its input through its impulse (correlation %.2f)",
                          match);
            result.fault = text;
            return result;
        }
        result.convolved = true;
        result.cycleNs = (cycles1 - cycles0) * 1e9 / static_cast<double>(samples);
        result.processorNs = result.cycleNs + ((all1 - all0) - (own1 - own0)) * 1e9 / static_cast<double>(samples);
        return result;
    };
    if (settings.paced)
        for (const Row& row : rows)
            for (std::size_t b = 0; b < std::size(kBlocks); ++b)
                if (!row.cabinet && !row.blocks[b].convolvedThroughout && row.reference >= 0) {
                    if (settings.progress)
                        std::fprintf(stderr, "paced: %s and the cabinet, block %u\n", row.name.c_str(), kBlocks[b]);
                    paced.push_back(pacedRun(row, kBlocks[b]));
                    paced.push_back(pacedRun(rows[static_cast<std::size_t>(row.reference)], kBlocks[b]));
                }

    // Medians, and ratios taken round by round.
    const auto ratio = [&](const Row& row, int reference, std::size_t b) {
        const Row* other = reference >= 0 ? &rows[static_cast<std::size_t>(reference)] : nullptr;
        if (other == nullptr || !row.blocks[b].convolvedThroughout)
            return std::nan("");
        std::vector<double> each;
        for (std::size_t k = 0; k < row.blocks[b].ns.size(); ++k)
            each.push_back(row.blocks[b].ns[k] / other->blocks[b].ns[k]);
        return median(each);
    };
    const auto ns = [](const BlockRun& run) { return run.convolvedThroughout ? median(run.ns) : std::nan(""); };
    const auto cpuNs = [](const BlockRun& run) { return run.convolvedThroughout ? median(run.cpuNs) : std::nan(""); };
    const std::string processor = processorName();
    const std::string date = today();
    char heading[1024];
    std::snprintf(heading, sizeof heading,
                  "%s, %s, %s, 48000 Hz, the guitar phrase, a %zu-tap (200 ms) impulse of decaying noise; "
                  "medians of %d interleaved rounds of %zu samples; ratios to fernwick cabinet with an impulse "
                  "as long taken round by round",
                  date.c_str(), processor.c_str(), core >= 0 ? "pinned to one core" : "not pinned", kImpulseTaps,
                  settings.rounds, settings.samples);
    std::printf("%s\n\n", heading);
    std::printf("%-46s %-21s %8s %8s %8s %8s\n", "ns per sample of run", "impulse", "16", "64", "256", "1024");
    const auto line = [](const char* label, const auto& value) {
        std::printf("  %-66s", label);
        for (std::size_t b = 0; b < std::size(kBlocks); ++b) {
            const double v = value(b);
            if (std::isnan(v))
                std::printf(" %8s", "-");
            else
                std::printf(" %8.*f", v >= 100.0 || v == std::floor(v) ? 0 : 3, v);
        }
        std::printf("\n");
    };
    for (const Row& row : rows) {
        const std::string impulseText = (row.file ? "file, " : "built-in, ") + std::to_string(row.taps) + " taps";
        std::printf("%-46s %-21s", row.name.c_str(), impulseText.c_str());
        for (const BlockRun& run : row.blocks) {
            if (run.convolvedThroughout)
                std::printf(" %8.2f", ns(run));
            else
                std::printf(" %8s", "no conv.");
        }
        std::printf("\n");
        const auto any = [&row](const auto& test) { return std::any_of(row.blocks.begin(), row.blocks.end(), test); };
        if (any([](const BlockRun& run) { return run.before.first > 0; }))
            line("its latency, samples", [&row](std::size_t b) { return double(row.blocks[b].before.first); });
        if (any([](const BlockRun& run) { return run.threads > 0; }))
            line("threads it started", [&row](std::size_t b) { return double(row.blocks[b].threads); });
        if (any([&cpuNs, &ns](const BlockRun& run) { return cpuNs(run) > 1.02 * ns(run); }))
            line("processor time, all threads, ns per sample", [&](std::size_t b) { return cpuNs(row.blocks[b]); });
        if (row.scheduledWhileTimed > 0)
            std::printf("  asked its worker %zu times while timed\n", row.scheduledWhileTimed);
        if (!row.cabinet || !row.nominal)
            line("its time / fernwick cabinet's, nominal block given",
                 [&](std::size_t b) { return ratio(row, row.reference, b); });
        if (!row.cabinet)
            line("its time / fernwick cabinet's, no nominal block",
                 [&](std::size_t b) { return ratio(row, row.unsaidReference, b); });
    }
    for (const Row& row : rows)
        for (const BlockRun& run : row.blocks)
            if (!run.convolvedThroughout)
                std::printf("%s at block %u: not timed, %s\n", row.name.c_str(), run.instance->block(),
                            run.fault.c_str());
    for (const std::string& note : notes)
        std::printf("%s\n", note.c_str());
    std::printf("%s\n", irLv2.c_str());
    const auto pacedRatio = [&paced](std::size_t i) {
        return paced[i].convolved && paced[i + 1].convolved ? paced[i].processorNs / paced[i + 1].processorNs
                                                            : std::nan("");
    };
    if (!paced.empty())
        std::printf("\nPaced at the audio clock, a fresh instance, %u samples after a second of loading; ns per "
                    "sample: its cycles' time on the host's thread, and with every other thread's processor time\n",
                    12 * kPeriod);
    for (std::size_t i = 0; i + 1 < paced.size(); i += 2) {
        for (std::size_t k = i; k <= i + 1; ++k) {
            const Paced& p = paced[k];
            std::printf("%-46s block %-5u", p.row->name.c_str(), p.block);
            if (p.convolved)
                std::printf(" %8.2f %8.2f\n", p.cycleNs, p.processorNs);
            else
                std::printf(" not timed, %s\n", p.fault.c_str());
        }
        if (!std::isnan(pacedRatio(i)))
            std::printf("  its processor time / fernwick cabinet's (%zu taps, nominal block given): %.3f\n",
                        paced[i + 1].row->taps, pacedRatio(i));
    }

    if (!settings.csv.empty()) {
        std::FILE* csv = std::fopen(settings.csv.c_str(), "w");
        if (csv == nullptr) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], settings.csv.c_str());
            return 1;
        }
        // The cabinet's rows are told apart by nominal_block_given; a
        // figure that is not a convolution's is left empty.
        const auto csvName = [](const Row& row) { return row.cabinet ? "fernwick cabinet" : row.name.c_str(); };
        const auto figure = [](double value, const char* format) {
            char text[32] = "";
            if (!std::isnan(value))
                std::snprintf(text, sizeof text, format, value);
            return std::string(text);
        };
        std::fprintf(csv, "# %s\n", heading);
        std::fprintf(csv, "plugin,uri,impulse,taps,block,nominal_block_given,paced,latency,threads_started,"
                          "convolved_throughout,ns_per_sample,processor_ns_per_sample,ratio_to_fernwick_nominal,"
                          "ratio_to_fernwick_no_nominal\n");
        for (const Row& row : rows)
            for (std::size_t b = 0; b < blockCount; ++b) {
                const BlockRun& run = row.blocks[b];
                std::fprintf(csv, "%s,%s,%s,%zu,%u,%s,no,%zu,%zu,%s,%s,%s,%s,%s\n", csvName(row), row.uri.c_str(),
                             row.file ? "file" : "built-in", row.taps, kBlocks[b], row.nominal ? "yes" : "no",
                             run.before.first, run.threads, run.convolvedThroughout ? "yes" : "no",
                             figure(ns(run), "%.2f").c_str(), figure(cpuNs(run), "%.2f").c_str(),
                             figure(ratio(row, row.reference, b), "%.3f").c_str(),
                             figure(ratio(row, row.unsaidReference, b), "%.3f").c_str());
            }
        // Paced: the peer's ratio is of processor time, to the cabinet's beside it.
        for (std::size_t i = 0; i + 1 < paced.size(); i += 2)
            for (std::size_t k = i; k <= i + 1; ++k) {
                const Paced& p = paced[k];
                std::fprintf(csv, "%s,%s,%s,%zu,%u,%s,yes,,,%s,%s,%s,%s,\n", csvName(*p.row), p.row->uri.c_str(),
                             p.row->file ? "file" : "built-in", p.row->taps, p.block, p.row->nominal ? "yes" : "no",
                             p.convolved ? "yes" : "no", figure(p.convolved ? p.cycleNs : std::nan(""), "%.2f").c_str(),
                             figure(p.convolved ? p.processorNs : std::nan(""), "%.2f").c_str(),
                             figure(k == i ? pacedRatio(i) : 1.0, "%.3f").c_str());
            }
        std::fclose(csv);
    }
    // No cleanup: a peer whose convolver's thread has stopped may wait for
    // it in cleanup for ever (GxCabinet does).
    std::fflush(stdout);
    std::_Exit(0);
}
