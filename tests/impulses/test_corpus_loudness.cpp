// Normalised cabinets on guitar: every signal of the guitar corpus played
// through the preamp (the built library, as a host loads it) at the
// defaults and three factory presets, then through each of five cabinets
// of very different shapes and levels, each written to a file, loaded at
// the signal's rate and brought to its loudness gain, as the plug-in does.
// EBU R128 integrated loudness (libebur128) of every result, against the
// same signal without a cabinet:
// - each cabinet's median over the corpus stays near the preamp's own
//   loudness (the reference: a normalised cabinet keeps the level), and
// - the cabinets' medians lie close together (switching cabinets does not
//   jump in loudness).
// A signal's own spectrum still decides how loud a cabinet is on it (a
// bright lead loses more to a dark cabinet than a chord does); the spread
// on single signals is reported, and held to what was measured.
// The figures are written to impulses_corpus_loudness.md beside the test.

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "impulses/impulse_file.h"
#include "impulses/loudness.h"
#include "kit/loaded_plugin.h"
#include "kit/playback.h"
#include "tests/impulses/cabinet_shapes.h"
#include "tests/impulses/fixture_files.h"
#include "tests/support/corpus_loudness.h"
#include "tests/support/factory_presets.h"
#include "tests/support/guitar_corpus.h"
#include "tests/support/threads.h"

namespace fernwick::test {
namespace {

using impulses::Impulse;
using impulses::LoadReport;

constexpr double kFileRate = 48000.0;

// The five cabinets, at 48 kHz.
struct Cabinet {
    std::string name;
    std::vector<float> samples;
};

std::vector<double> normalisedPeak(std::vector<double> response, double peak) {
    double largest = 0.0;
    for (double v : response)
        largest = std::fmax(largest, std::fabs(v));
    for (double& v : response)
        v *= peak / largest;
    return response;
}

std::vector<Cabinet> cabinets() {
    const std::size_t fifth = static_cast<std::size_t>(0.2 * kFileRate);
    const std::vector<double> bright = normalisedPeak(cascadeResponse(brightCabinet(kFileRate), fifth), 0.5);
    const std::vector<double> dark = normalisedPeak(cascadeResponse(darkCabinet(kFileRate), fifth), 0.5);
    // 2.7 ms, faded out over its second half: too short to hold the box's
    // low end.
    std::vector<double> shortOne = cascadeResponse(middleCabinet(kFileRate), 128);
    for (std::size_t n = 64; n < shortOne.size(); ++n)
        shortOne[n] *= 0.5 + 0.5 * std::cos(std::numbers::pi * (n - 64.0) / 64.0);
    shortOne = normalisedPeak(shortOne, 0.5);
    // A second: the cabinet in a room whose reverberation (noise decaying
    // by 60 dB in 0.8 s) carries as much energy as the direct sound.
    std::mt19937 generator(1977);
    std::normal_distribution<double> noise;
    const std::size_t second = static_cast<std::size_t>(kFileRate);
    std::vector<double> room(second);
    for (std::size_t n = 0; n < second; ++n)
        room[n] = 0.02 * noise(generator) * std::exp(-6.9 * n / (0.8 * kFileRate));
    room[0] = 1.0;
    const std::vector<double> cabinet = cascadeResponse(middleCabinet(kFileRate), fifth);
    std::vector<double> longOne(second, 0.0);
    for (std::size_t n = 0; n < second; ++n)
        for (std::size_t k = 0; k < cabinet.size() && k <= n; ++k)
            longOne[n] += cabinet[k] * room[n - k];
    longOne = normalisedPeak(longOne, 0.5);
    std::vector<double> quiet = bright;
    for (double& v : quiet)
        v *= 0.1; // 20 dB down
    return {{"bright", asFloats(bright)},
            {"dark", asFloats(dark)},
            {"short", asFloats(shortOne)},
            {"long", asFloats(longOne)},
            {"quiet", asFloats(quiet)}};
}

// Linear convolution by FFTW in double precision. Plans are made once per
// size, under a lock (FFTW's planner is not safe across threads; executing
// a plan on other arrays is).
class Convolver {
public:
    ~Convolver() {
        for (auto& [size, plans] : plans_) {
            fftw_destroy_plan(plans.forward);
            fftw_destroy_plan(plans.backward);
        }
    }

    std::vector<double> convolve(const std::vector<float>& signal, const std::vector<float>& impulse) {
        const std::size_t length = signal.size() + impulse.size() - 1;
        std::size_t size = 1;
        while (size < length)
            size <<= 1;
        const Plans plans = plansFor(size);
        double* a = fftw_alloc_real(size);
        double* b = fftw_alloc_real(size);
        fftw_complex* spectrumA = fftw_alloc_complex(size / 2 + 1);
        fftw_complex* spectrumB = fftw_alloc_complex(size / 2 + 1);
        std::fill(a, a + size, 0.0);
        std::fill(b, b + size, 0.0);
        std::copy(signal.begin(), signal.end(), a);
        std::copy(impulse.begin(), impulse.end(), b);
        fftw_execute_dft_r2c(plans.forward, a, spectrumA);
        fftw_execute_dft_r2c(plans.forward, b, spectrumB);
        for (std::size_t k = 0; k <= size / 2; ++k) {
            const double re = spectrumA[k][0] * spectrumB[k][0] - spectrumA[k][1] * spectrumB[k][1];
            const double im = spectrumA[k][0] * spectrumB[k][1] + spectrumA[k][1] * spectrumB[k][0];
            spectrumA[k][0] = re / static_cast<double>(size);
            spectrumA[k][1] = im / static_cast<double>(size);
        }
        fftw_execute_dft_c2r(plans.backward, spectrumA, a);
        std::vector<double> result(a, a + length);
        fftw_free(a);
        fftw_free(b);
        fftw_free(spectrumA);
        fftw_free(spectrumB);
        return result;
    }

private:
    struct Plans {
        fftw_plan forward;
        fftw_plan backward;
    };
    Plans plansFor(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = plans_.find(size);
        if (found != plans_.end())
            return found->second;
        double* real = fftw_alloc_real(size);
        fftw_complex* spectrum = fftw_alloc_complex(size / 2 + 1);
        const int n = static_cast<int>(size);
        Plans plans{fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE),
                    fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE)};
        fftw_free(real);
        fftw_free(spectrum);
        plans_[size] = plans;
        return plans;
    }
    std::mutex mutex_;
    std::map<std::size_t, Plans> plans_;
};

// One signal at one setting: its loudness without a cabinet and, for each
// cabinet, with it less without.
struct Played {
    std::string signal;
    std::string kind;
    std::string setting;
    double dry = NAN;
    std::vector<double> withCabinet; // LU, in the cabinets' order
};

TEST(CorpusLoudness, NormalisedCabinetsAreAsLoudAsEachOtherAndAsThePreampAlone) {
    const std::vector<CorpusSignal>& corpus = guitarCorpus();
    ASSERT_FALSE(corpus.empty());
    for (const CorpusSignal& signal : corpus)
        ASSERT_FALSE(signal.samples.empty()) << signal.name << " cannot be read";
    const kit::LoadedPlugin& plugin = kit::builtPlugin();
    ASSERT_NE(plugin.descriptor(), nullptr) << plugin.error();

    // Each cabinet written to a file, loaded and normalised at each rate the
    // corpus has, as the plug-in would at a host of that rate.
    const std::vector<Cabinet> shapes = cabinets();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    std::map<int, std::vector<std::vector<float>>> normalised;
    for (const CorpusSignal& signal : corpus) {
        if (normalised.count(signal.rate) != 0)
            continue;
        for (const Cabinet& cabinet : shapes) {
            const std::string path = folder / (cabinet.name + ".wav");
            ASSERT_TRUE(
                writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(kFileRate), 1, cabinet.samples));
            Impulse impulse;
            const LoadReport report = impulses::loadImpulseFile(path.c_str(), signal.rate, impulse);
            ASSERT_TRUE(report.ok) << report.message;
            const double gain = impulses::loudnessGain(impulse.samples, impulse.length, impulse.sampleRate);
            ASSERT_GT(gain, 0.0) << cabinet.name;
            std::vector<float> scaled(impulse.length);
            for (std::size_t i = 0; i < impulse.length; ++i)
                scaled[i] = static_cast<float>(impulse.samples[i] * gain);
            normalised[signal.rate].push_back(scaled);
        }
    }

    std::vector<Played> played(corpus.size() * std::size(kCorpusSettings));
    Convolver convolver;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t job; (job = next++) < played.size();) {
            const CorpusSignal& signal = corpus[job / std::size(kCorpusSettings)];
            const NamedControls& setting = kCorpusSettings[job % std::size(kCorpusSettings)];
            const std::vector<float> preamp =
                kit::playThrough(plugin.descriptor(), signal.rate, setting.controls, signal.samples);
            Played& result = played[job];
            result.signal = signal.name;
            result.kind = signal.kind;
            result.setting = setting.name;
            result.dry = integratedLoudness(std::vector<double>(preamp.begin(), preamp.end()), signal.rate);
            for (const std::vector<float>& cabinet : normalised.at(signal.rate))
                result.withCabinet.push_back(integratedLoudness(convolver.convolve(preamp, cabinet), signal.rate) -
                                             result.dry);
        }
    };
    runOnThreads(6, work);

    // Per cabinet: its loudness less the preamp's alone, over every signal
    // and setting; per signal and setting: the spread of the cabinets.
    std::vector<std::vector<double>> byCabinet(shapes.size());
    std::vector<double> spreads;
    std::vector<double> quietAgainstItsSource;
    for (const Played& p : played) {
        ASSERT_TRUE(std::isfinite(p.dry)) << p.signal << ", " << p.setting;
        ASSERT_EQ(p.withCabinet.size(), shapes.size());
        double low = INFINITY, high = -INFINITY;
        for (std::size_t c = 0; c < shapes.size(); ++c) {
            ASSERT_TRUE(std::isfinite(p.withCabinet[c])) << p.signal << ", " << p.setting << ", " << shapes[c].name;
            byCabinet[c].push_back(p.withCabinet[c]);
            low = std::min(low, p.withCabinet[c]);
            high = std::max(high, p.withCabinet[c]);
        }
        spreads.push_back(high - low);
        quietAgainstItsSource.push_back(std::fabs(p.withCabinet[4] - p.withCabinet[0]));
    }

    std::ostringstream text;
    text << "# Normalised cabinets on the guitar corpus\n\n"
         << played.size() << " plays (" << corpus.size() << " signals at " << std::size(kCorpusSettings)
         << " settings): EBU R128 integrated loudness with the cabinet, less without it, in LU.\n\n"
         << "| Cabinet | Median | 10 % | 90 % | Lowest | Highest |\n|---|---|---|---|---|---|\n";
    std::vector<double> medians;
    char line[256];
    for (std::size_t c = 0; c < shapes.size(); ++c) {
        const std::vector<double>& values = byCabinet[c];
        medians.push_back(median(values));
        const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        std::snprintf(line, sizeof line, "| %s | %+.2f | %+.2f | %+.2f | %+.2f (%s, %s) | %+.2f (%s, %s) |\n",
                      shapes[c].name.c_str(), medians.back(), quantile(values, 0.1), quantile(values, 0.9), *lowest,
                      played[lowest - values.begin()].signal.c_str(), played[lowest - values.begin()].setting.c_str(),
                      *highest, played[highest - values.begin()].signal.c_str(),
                      played[highest - values.begin()].setting.c_str());
        text << line;
    }
    const auto [lowestMedian, highestMedian] = std::minmax_element(medians.begin(), medians.end());
    std::snprintf(line, sizeof line,
                  "\nThe medians lie within %.2f LU of each other. On single plays the five cabinets spread over "
                  "%.2f LU at the median, %.2f LU at 90 %%, %.2f LU at most.\n",
                  *highestMedian - *lowestMedian, median(spreads), quantile(spreads, 0.9),
                  *std::max_element(spreads.begin(), spreads.end()));
    text << line;
    // By kind of playing: a cabinet's median over the plays of each kind.
    std::vector<std::string> kinds;
    for (const Played& p : played)
        if (std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end())
            kinds.push_back(p.kind);
    text << "\nBy kind of playing, the median of each kind's plays:\n\n| Cabinet |";
    for (const std::string& kind : kinds)
        text << " " << kind << " |";
    text << "\n|---|";
    for (std::size_t k = 0; k < kinds.size(); ++k)
        text << "---|";
    text << "\n";
    for (std::size_t c = 0; c < shapes.size(); ++c) {
        text << "| " << shapes[c].name << " |";
        for (const std::string& kind : kinds) {
            std::vector<double> values;
            for (std::size_t i = 0; i < played.size(); ++i)
                if (played[i].kind == kind)
                    values.push_back(byCabinet[c][i]);
            std::snprintf(line, sizeof line, " %+.2f |", median(values));
            text << line;
        }
        text << "\n";
    }
    std::fputs(text.str().c_str(), stdout);
    std::ofstream(std::string(FERNWICK_TEST_OUTPUT_DIR) + "/impulses_corpus_loudness.md") << text.str();

    // Measured: medians from -0.64 LU (dark) to +0.07 LU (long), 0.71 LU
    // apart; single plays spread over 3.23 LU at the median.
    for (std::size_t c = 0; c < shapes.size(); ++c)
        EXPECT_LE(std::fabs(medians[c]), 0.75) << shapes[c].name << ": the median is this far from the preamp alone";
    EXPECT_LE(*highestMedian - *lowestMedian, 0.8) << "the cabinets' medians are this far apart";
    EXPECT_LE(median(spreads), 3.5) << "single plays spread this far at the median";
    EXPECT_LE(*std::max_element(quietAgainstItsSource.begin(), quietAgainstItsSource.end()), 0.01)
        << "the cabinet 20 dB down does not come out as loud as itself";
}

} // namespace
} // namespace fernwick::test
