// The time to render each built-in cabinet's impulse, as the plug-in does at
// instantiate or on the host's worker when the rate or the cabinet changes:
// the model at every bin up to the host's Nyquist frequency, the cepstrum's
// three transforms, the fade.

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "cabinets/cabinets.h"

namespace {

void renderCabinet(benchmark::State& state) {
    const auto cabinet = static_cast<fernwick::cabinets::Cabinet>(state.range(0));
    const auto rate = static_cast<double>(state.range(1));
    std::vector<float> impulse(fernwick::cabinets::impulseLength(rate));
    for (auto _ : state) {
        const std::size_t written = fernwick::cabinets::renderImpulse(cabinet, rate, impulse.data());
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(impulse.data());
    }
    state.SetLabel(fernwick::cabinets::cabinetName(cabinet));
    state.counters["impulse_samples"] = static_cast<double>(impulse.size());
}

BENCHMARK(renderCabinet)
    ->ArgsProduct({{0, 1, 2, 3}, {48000, 192000}})
    ->ArgNames({"cabinet", "rate"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
