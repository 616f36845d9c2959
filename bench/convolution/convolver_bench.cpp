// The convolver's process per sample, as the plug-in prepares it (for a
// second at 48 kHz), on a cabinet of 200 ms (9600 taps) and a full second,
// at the host blocks guitarists' hosts use, with the host's usual block
// known (as LV2's nominal block length gives it) and not known.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "convolution/convolver.h"

namespace {

using fernwick::convolution::Convolver;
using fernwick::convolution::ConvolverSettings;

void process(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto block = static_cast<std::uint32_t>(state.range(1));
    const bool nominalKnown = state.range(2) != 0;
    ConvolverSettings settings;
    settings.nominalBlock = nominalKnown ? block : 0;
    Convolver convolver;
    if (!convolver.prepare(48000, settings)) {
        state.SkipWithError("prepare failed");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> impulse(taps), buffer(block);
    for (std::size_t i = 0; i < taps; ++i)
        impulse[i] = d(rng) * std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(taps));
    for (float& x : buffer)
        x = d(rng) * 0.1f;
    convolver.exchange(convolver.makeFilter(impulse.data(), taps));
    convolver.reset();
    // Past the largest partition's first round, so every level is working.
    for (std::uint32_t done = 0; done < 40000; done += block)
        convolver.process(buffer.data(), buffer.data(), block);
    for (auto _ : state) {
        convolver.process(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * block);
    // Seconds per sample, shown with its SI prefix (n for nanoseconds).
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Convolver::destroyFilter(convolver.takeRetired());
}

void cases(benchmark::internal::Benchmark* b) {
    for (long taps : {9600L, 48000L})
        for (long block : {16L, 64L, 256L, 1024L})
            for (long nominalKnown : {1L, 0L})
                b->Args({taps, block, nominalKnown});
    b->ArgNames({"taps", "block", "nominal_known"});
}

BENCHMARK(process)->Apply(cases);

} // namespace

BENCHMARK_MAIN();
