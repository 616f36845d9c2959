// The built-in cabinets on guitar: every signal of the guitar corpus played
// through the preamp at the defaults and three factory presets, then
// through the cabinet plug-in at each of its four cabinets, both as a host
// loads them. EBU R128 integrated loudness with the cabinet, less the
// preamp's alone: each cabinet's median over the corpus, and how far the
// four lie apart on a single play. The figures are written to
// cabinet_corpus_loudness.md beside the test, and the README's table of
// them is held to what is measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/cabinet_host.h"
#include "kit/loaded_plugin.h"
#include "kit/playback.h"
#include "tests/support/corpus_loudness.h"
#include "tests/support/factory_presets.h"
#include "tests/support/guitar_corpus.h"
#include "tests/support/readme_table.h"
#include "tests/support/threads.h"

namespace fernwick::test {
namespace {

const char* const kCabinets[] = {"Open-back 1x12", "Closed 2x12", "Closed 4x12", "Small combo"};
constexpr std::size_t kCabinetCount = std::size(kCabinets);

// The signal through the cabinet at its position, from silence, as a host
// plays it in blocks of 256.
std::vector<float> throughCabinet(kit::CabinetHost& host, std::size_t position, const std::vector<float>& input) {
    host.cabinet = static_cast<float>(position);
    host.activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += 256) {
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done));
        host.run(input.data() + done, output.data() + done, frames);
    }
    return output;
}

TEST(CabinetCorpus, BuiltInCabinetsKeepThePreampsLoudnessOnGuitar) {
    const std::vector<CorpusSignal>& corpus = guitarCorpus();
    ASSERT_FALSE(corpus.empty());
    for (const CorpusSignal& signal : corpus)
        ASSERT_FALSE(signal.samples.empty()) << signal.name << " cannot be read";
    const kit::LoadedPlugin& preamp = kit::builtPlugin();
    ASSERT_NE(preamp.descriptor(), nullptr) << preamp.error();

    struct Played {
        std::string signal, kind, setting;
        double dry = NAN;
        double withCabinet[kCabinetCount] = {NAN, NAN, NAN, NAN};
    };
    std::vector<Played> played(corpus.size() * std::size(kCorpusSettings));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> hostsValid{true};
    auto work = [&] {
        // A cabinet instance per rate the corpus has, for this thread.
        std::map<int, std::unique_ptr<kit::CabinetHost>> hosts;
        for (std::size_t job; (job = next++) < played.size();) {
            const CorpusSignal& signal = corpus[job / std::size(kCorpusSettings)];
            const NamedControls& setting = kCorpusSettings[job % std::size(kCorpusSettings)];
            std::unique_ptr<kit::CabinetHost>& host = hosts[signal.rate];
            if (!host) {
                kit::CabinetHostOptions options;
                options.sampleRate = signal.rate;
                options.nominalBlockLength = 256;
                host = std::make_unique<kit::CabinetHost>(FERNWICK_CABINET_LIBRARY, options);
                if (!host->valid()) {
                    hostsValid = false;
                    return;
                }
            }
            const std::vector<float> out =
                kit::playThrough(preamp.descriptor(), signal.rate, setting.controls, signal.samples);
            Played& p = played[job];
            p.signal = signal.name;
            p.kind = signal.kind;
            p.setting = setting.name;
            p.dry = integratedLoudness(out, signal.rate);
            for (std::size_t c = 0; c < kCabinetCount; ++c)
                p.withCabinet[c] = integratedLoudness(throughCabinet(*host, c, out), signal.rate) - p.dry;
        }
    };
    runOnThreads(6, work);
    ASSERT_TRUE(hostsValid) << "the cabinet could not be instantiated";

    std::vector<std::vector<double>> byCabinet(kCabinetCount);
    std::vector<double> spreads;
    for (const Played& p : played) {
        ASSERT_TRUE(std::isfinite(p.dry)) << p.signal << ", " << p.setting;
        double low = INFINITY, high = -INFINITY;
        for (std::size_t c = 0; c < kCabinetCount; ++c) {
            ASSERT_TRUE(std::isfinite(p.withCabinet[c])) << p.signal << ", " << p.setting << ", " << kCabinets[c];
            byCabinet[c].push_back(p.withCabinet[c]);
            low = std::min(low, p.withCabinet[c]);
            high = std::max(high, p.withCabinet[c]);
        }
        spreads.push_back(high - low);
    }

    std::ostringstream text;
    text << "# The built-in cabinets on the guitar corpus\n\n"
         << played.size() << " plays (" << corpus.size() << " signals at " << std::size(kCorpusSettings)
         << " settings of the preamp): EBU R128 integrated loudness with the cabinet, less the preamp's alone, in "
            "LU.\n\n| Cabinet | Median | 10 % | 90 % |\n|---|---|---|---|\n";
    std::vector<double> medians;
    char line[256];
    for (std::size_t c = 0; c < kCabinetCount; ++c) {
        medians.push_back(median(byCabinet[c]));
        std::snprintf(line, sizeof line, "| %s | %+.2f | %+.2f | %+.2f |\n", kCabinets[c], medians.back(),
                      quantile(byCabinet[c], 0.1), quantile(byCabinet[c], 0.9));
        text << line;
    }
    const auto [lowest, highest] = std::minmax_element(medians.begin(), medians.end());
    std::snprintf(line, sizeof line,
                  "\nThe medians lie within %.2f LU of each other; on a single play the four cabinets spread over "
                  "%.2f LU at the median, %.2f LU at 90 %%.\n",
                  *highest - *lowest, median(spreads), quantile(spreads, 0.9));
    text << line;
    std::fputs(text.str().c_str(), stdout);
    std::ofstream(std::string(FERNWICK_TEST_OUTPUT_DIR) + "/cabinet_corpus_loudness.md") << text.str();

    // Measured: medians from -0.14 LU (open-back 1x12) to +0.43 LU (closed
    // 4x12), 0.57 LU apart; single plays spread over 1.31 LU at the median.
    for (std::size_t c = 0; c < kCabinetCount; ++c)
        EXPECT_LE(std::fabs(medians[c]), 0.6) << kCabinets[c] << ": the median is this far from the preamp alone";
    EXPECT_LE(*highest - *lowest, 0.7) << "the cabinets' medians are this far apart";
    EXPECT_LE(median(spreads), 1.5) << "single plays spread this far at the median";

    // The README's table, under "### Through the cabinet": each cabinet's
    // median and the 10 % and 90 % points, as measured.
    const std::vector<std::vector<std::string>> table =
        readmeTable(FERNWICK_SOURCE_DIR "/README.md", "### Through the cabinet", {"Cabinet", "Median", "10 %", "90 %"});
    ASSERT_EQ(table.size(), 1 + kCabinetCount) << "the table under \"### Through the cabinet\" in README.md";
    for (std::size_t c = 0; c < kCabinetCount; ++c) {
        const std::vector<std::string>& row = table[1 + c];
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[0], kCabinets[c]);
        EXPECT_EQ(row[1], readmeFigure("%+.1f LU", medians[c])) << kCabinets[c];
        EXPECT_EQ(row[2], readmeFigure("%+.1f LU", quantile(byCabinet[c], 0.1))) << kCabinets[c];
        EXPECT_EQ(row[3], readmeFigure("%+.1f LU", quantile(byCabinet[c], 0.9))) << kCabinets[c];
    }
}

} // namespace
} // namespace fernwick::test
