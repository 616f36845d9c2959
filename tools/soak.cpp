// Soak test: renders an hour (or the given number of seconds) of audio at
// 48000 Hz through the built plug-in, loaded as a host loads it, with random
// knob automation, random block sizes and stretches of silence, and reports
// non-finite output samples, the output peak, and how much slower the slowest
// blocks were than the median one (per sample), where denormal stalls or
// control-rate spikes would show; a single slowest block on a shared machine
// is often the scheduler's, the 99.9th percentile is the plug-in's.
//   soak [SECONDS] [LIBRARY]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
    const char* library = argc > 2 ? argv[2] : FERNWICK_LIBRARY_PATH;
    constexpr double kRate = 48000.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [SECONDS] [LIBRARY]\n", argv[0]);
        return 2;
    }

    const fernwick::kit::LoadedPlugin plugin(library);
    if (plugin.descriptor() == nullptr) {
        std::fprintf(stderr, "%s: no descriptor in %s: %s\n", argv[0], library, plugin.error().c_str());
        return 1;
    }
    fernwick::kit::HostedInstance instance(plugin.descriptor(), kRate);
    if (!instance.valid()) {
        std::fprintf(stderr, "%s: instantiate failed\n", argv[0]);
        return 1;
    }

    constexpr std::uint32_t kMaxBlock = 4096;
    std::vector<float> input(kMaxBlock), output(kMaxBlock);
    float* const controls = instance.controls;
    instance.connectAudio(input.data(), output.data());
    instance.activate();

    const std::vector<float> phrase = fernwick::kit::guitarPhrase(kRate, 8.0);
    std::mt19937_64 random(20261231);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    const std::uint64_t total = static_cast<std::uint64_t>(seconds * kRate);
    std::uint64_t done = 0, nonFinite = 0;
    std::size_t phrasePosition = 0;
    std::uint64_t silenceLeft = 0;
    float phraseGain = 1.0f;
    double peak = 0.0;
    std::vector<double> costs; // ns per sample, blocks of 64 samples or more
    double slowest = 0.0;

    while (done < total) {
        // Mostly the sizes hosts use, sometimes anything.
        const std::uint32_t sizes[] = {16, 32, 64, 128, 256, 512, 1024};
        std::uint32_t n =
            unit(random) < 0.8 ? sizes[random() % 7] : 1 + static_cast<std::uint32_t>(random() % kMaxBlock);
        n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, total - done));

        for (std::uint32_t i = 0; i < n; ++i) {
            if (silenceLeft > 0) {
                input[i] = 0.0f;
                --silenceLeft;
                continue;
            }
            input[i] = phraseGain * phrase[phrasePosition];
            if (++phrasePosition == phrase.size()) {
                phrasePosition = 0;
                phraseGain = static_cast<float>(std::pow(10.0, (unit(random) * 36.0 - 30.0) / 20.0)); // -30..+6 dB
                silenceLeft = unit(random) < 0.5 ? static_cast<std::uint64_t>(unit(random) * 3.0 * kRate) : 0;
            }
        }
        if (unit(random) < 0.05) {
            const auto knob = static_cast<std::uint32_t>(random() % fernwick::kControlCount);
            const fernwick::ParameterSpec& spec = fernwick::kParameterTable[knob];
            controls[knob] =
                static_cast<float>(spec.minimum + unit(random) * (static_cast<double>(spec.maximum) - spec.minimum));
            if (knob == fernwick::kBright)
                controls[knob] = std::round(controls[knob]);
        }

        const auto begin = std::chrono::steady_clock::now();
        instance.run(n);
        const auto end = std::chrono::steady_clock::now();

        for (std::uint32_t i = 0; i < n; ++i) {
            if (!std::isfinite(output[i]))
                ++nonFinite;
            else
                peak = std::max(peak, static_cast<double>(std::fabs(output[i])));
        }
        if (n >= 64) {
            const double cost = std::chrono::duration<double, std::nano>(end - begin).count() / n;
            costs.push_back(cost);
            slowest = std::max(slowest, cost);
        }
        done += n;
    }

    std::sort(costs.begin(), costs.end());
    const double median = costs.empty() ? 0.0 : costs[costs.size() / 2];
    std::printf("rendered:          %.0f s at 48000 Hz (%llu samples, %zu timed blocks of 64 or more)\n",
                static_cast<double>(done) / kRate, static_cast<unsigned long long>(done), costs.size());
    std::printf("non-finite output: %llu samples\n", static_cast<unsigned long long>(nonFinite));
    std::printf("peak output:       %.6f (%.2f dBFS)\n", peak, 20.0 * std::log10(std::max(peak, 1e-30)));
    auto quantile = [&costs](double q) {
        return costs.empty() ? 0.0 : costs[static_cast<std::size_t>(q * static_cast<double>(costs.size() - 1))];
    };
    std::printf("cost per sample:   median %.2f ns, 99%% %.2f, 99.9%% %.2f, slowest block %.2f ns, ratio %.1f\n",
                median, quantile(0.99), quantile(0.999), slowest, median > 0.0 ? slowest / median : 0.0);
    return nonFinite == 0 ? 0 : 1;
}
