// What the built plug-in costs, loaded through lv2_descriptor as a host loads
// it: nanoseconds per processed sample and the real-time factor (processor
// time over audio time) of run, for the settings a player uses and the ones
// that cost most, and the time instantiate takes with the memory an instance
// holds (KiB, the heap in use while it lives, from glibc's mallinfo2). The
// signal is a plucked
// guitar phrase at about -12 dBFS peak that is never silent, fed block by
// block from memory.
//
//   fernwick_bench [--benchmark_filter=...] [--benchmark_repetitions=N] ...
//
// The library is the one this build made, or FERNWICK_BENCH_LIBRARY.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/knob_sweep.h"
#include "kit/loaded_plugin.h"

namespace {

using fernwick::kit::HostedInstance;
using fernwick::kit::kAutomatedSweep;
using fernwick::kit::LoadedPlugin;
using fernwick::kit::sweepKnobs;

const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded(std::getenv("FERNWICK_BENCH_LIBRARY") != nullptr
                                         ? std::getenv("FERNWICK_BENCH_LIBRARY")
                                         : FERNWICK_LIBRARY_PATH);
    return loaded;
}

// Four seconds of the phrase (one whole pattern), cut to a whole number of
// the largest block so that every block size wraps around at the same place.
const std::vector<float>& phrase(double rate) {
    static std::map<double, std::vector<float>> phrases;
    std::vector<float>& signal = phrases[rate];
    if (signal.empty()) {
        signal = fernwick::kit::guitarPhrase(rate, 4.0, 0.25f);
        signal.resize(signal.size() / 1024 * 1024);
    }
    return signal;
}

enum class Scene {
    kDefaults,    // every control at its default
    kBoostBright, // gain 11 with bright on: the boost path
    kAutomated,   // bass, mid, treble, gain and level never come to rest
    kGateAsleep,  // silence, long after the gate fell asleep
};

// Controls in the host's units, one per row of the control table.
void setScene(float* controls, Scene scene) {
    std::copy(std::begin(fernwick::kit::kDefaultControls), std::end(fernwick::kit::kDefaultControls), controls);
    if (scene == Scene::kBoostBright) {
        controls[fernwick::kGain] = 11.0f;
        controls[fernwick::kBright] = 1.0f;
    }
}

void runScene(benchmark::State& state, Scene scene, double rate, std::uint32_t block) {
    if (plugin().descriptor() == nullptr) {
        state.SkipWithError(plugin().error().c_str());
        return;
    }
    HostedInstance instance(plugin().descriptor(), rate);
    if (!instance.valid()) {
        state.SkipWithError("instantiate failed");
        return;
    }
    setScene(instance.controls, scene);
    instance.activate();

    const std::vector<float> silence(phrase(rate).size(), 0.0f);
    const std::vector<float>& input = scene == Scene::kGateAsleep ? silence : phrase(rate);
    std::vector<float> output(block);
    std::size_t position = 0;
    std::uint64_t processed = 0;
    const auto runBlock = [&] {
        if (scene == Scene::kAutomated)
            sweepKnobs(instance.controls, static_cast<double>(processed) / rate, kAutomatedSweep);
        instance.connectAudio(input.data() + position, output.data());
        instance.run(block);
        position += block;
        if (position == input.size())
            position = 0;
        processed += block;
    };
    // Half a second first: the gate falls asleep after a tenth of a second
    // of silence, and the other scenes leave the start of the phrase behind.
    while (processed < static_cast<std::uint64_t>(rate / 2))
        runBlock();

    for (auto _ : state) {
        runBlock();
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(block);
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rtf"] =
        benchmark::Counter(samples / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void instantiate(benchmark::State& state, double rate) {
    const LV2_Descriptor* descriptor = plugin().descriptor();
    if (descriptor == nullptr) {
        state.SkipWithError(plugin().error().c_str());
        return;
    }
    double heldBytes = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", nullptr);
        state.PauseTiming();
        if (handle == nullptr) {
            state.SkipWithError("instantiate failed");
            break;
        }
        heldBytes = static_cast<double>(mallinfo2().uordblks - before);
        descriptor->cleanup(handle);
        state.ResumeTiming();
    }
    state.counters["KiB"] = heldBytes / 1024.0;
}

struct SceneName {
    Scene scene;
    const char* name;
};

constexpr SceneName kScenes[] = {
    {Scene::kDefaults, "defaults"},
    {Scene::kBoostBright, "gain11_bright"},
    {Scene::kAutomated, "automated"},
    {Scene::kGateAsleep, "gate_asleep"},
};

} // namespace

int main(int argc, char** argv) {
    for (double rate : {48000.0, 44100.0}) {
        for (const SceneName& scene : kScenes) {
            for (std::uint32_t block : {16u, 64u, 256u, 1024u}) {
                const std::string name = std::string("run/") + scene.name + "/" +
                                         std::to_string(static_cast<int>(rate)) + "/" + std::to_string(block);
                benchmark::RegisterBenchmark(name.c_str(), [scene, rate, block](benchmark::State& state) {
                    runScene(state, scene.scene, rate, block);
                });
            }
        }
    }
    for (double rate : {44100.0, 48000.0}) {
        const std::string name = "instantiate/" + std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(name.c_str(), [rate](benchmark::State& state) {
            instantiate(state, rate);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
