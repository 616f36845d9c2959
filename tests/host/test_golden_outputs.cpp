// Frozen outputs of the whole plug-in, compared bit for bit: settings, sample
// rates, block sizes and knob automation, through the built library. Any
// change to the processing that is meant to give the same result (a faster
// loop, state kept in locals, a regrouping that rounds the same) must keep
// every case identical; a change meant to sound different records the cases
// again, with the reason in its commit.
//
// The outputs are kept as a 64-bit FNV-1a hash of the samples' bit patterns,
// per processor family (the C library's exponential and power functions may
// round differently on each). To record them again:
//   FERNWICK_RECORD_GOLDEN=1 ctest -R Golden

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/knob_sweep.h"
#include "kit/loaded_plugin.h"
#include "tests/support/control_values.h"
#include "tests/support/emulated_processor.h"

namespace fernwick::test {

using namespace kit;
namespace {

#if defined(__aarch64__)
constexpr const char* kFamily = "aarch64";
#elif defined(__x86_64__)
constexpr const char* kFamily = "x86_64";
#else
constexpr const char* kFamily = "other";
#endif

// The pace the hashes were recorded under, slower than the benchmarks'; at any
// other pace the output is another one.
constexpr KnobSweep kGoldenSweep{2.1, 3.3, 1.7, 0.9, 1.3};

enum class Automation {
    kNone,     // knobs set once before activate
    kAllKnobs, // bass, mid, treble, gain and level move continuously
    kBright,   // the bright switch toggles every 50 ms
};

struct GoldenCase {
    const char* name;
    double rate;
    std::vector<std::uint32_t> blocks; // block sizes, cycled
    ControlValues controls;            // the host's units, port order
    Automation automation;
};

const std::vector<GoldenCase>& goldenCases() {
    static const std::vector<GoldenCase> cases = {
        {"defaults_48k_b256", 48000.0, {256}, controlValues(), Automation::kNone},
        {"defaults_44k1_b64", 44100.0, {64}, controlValues(), Automation::kNone},
        {"defaults_96k_b1024", 96000.0, {1024}, controlValues(), Automation::kNone},
        {"boost_bright_48k_b256",
         48000.0,
         {256},
         controlValues({{kBass, 6}, {kMid, 7}, {kTreble, 6}, {kGain, 11}, {kLevel, -6}, {kBright, 1}}),
         Automation::kNone},
        {"clean_44k1_b128",
         44100.0,
         {128},
         controlValues({{kBass, 4}, {kMid, 6}, {kTreble, 7}, {kGain, 1}, {kLevel, 6}}),
         Automation::kNone},
        {"scooped_48k_b16",
         48000.0,
         {16},
         controlValues({{kBass, 0}, {kMid, 10}, {kTreble, 0}, {kGain, 8}}),
         Automation::kNone},
        {"automated_48k_b1", 48000.0, {1}, controlValues(), Automation::kAllKnobs},
        {"automated_48k_mixed", 48000.0, {64, 1, 17, 256, 333, 1024, 2, 128}, controlValues(), Automation::kAllKnobs},
        {"automated_44k1_b256", 44100.0, {256}, controlValues(), Automation::kAllKnobs},
        {"automated_8k_b32", 8000.0, {32}, controlValues(), Automation::kAllKnobs},
        {"bright_toggle_48k_b64", 48000.0, {64}, controlValues({{kTreble, 8}, {kGain, 4}}), Automation::kBright},
        {"automated_192k_b512", 192000.0, {512}, controlValues(), Automation::kAllKnobs},
    };
    return cases;
}

// Two phrases with a pause long enough for the silence gate to sleep, the
// second 12 dB quieter, and two samples no guitar produces.
std::vector<float> performance(double rate) {
    const std::vector<float> phrase = kit::guitarPhrase(rate, 1.5);
    std::vector<float> input(phrase);
    input.resize(input.size() + static_cast<std::size_t>(0.3 * rate), 0.0f);
    for (float sample : phrase)
        input.push_back(0.25f * sample);
    input[static_cast<std::size_t>(0.5 * rate)] = std::numeric_limits<float>::quiet_NaN();
    input[static_cast<std::size_t>(0.9 * rate)] = 1e12f;
    return input;
}

std::uint64_t fnv1a(const std::vector<float>& samples) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (float sample : samples) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
        for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
            hash ^= bits & 0xffu;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

std::vector<float> render(const LV2_Descriptor* descriptor, const GoldenCase& c) {
    const std::vector<float> input = performance(c.rate);
    std::vector<float> output(input.size());
    HostedInstance instance(descriptor, c.rate);
    if (!instance.valid())
        return {};
    std::copy(std::begin(c.controls), std::end(c.controls), instance.controls);
    instance.activate();
    std::size_t done = 0;
    for (std::size_t block = 0; done < input.size(); ++block) {
        const double t = static_cast<double>(done) / c.rate; // seconds
        if (c.automation == Automation::kAllKnobs) {
            sweepKnobs(instance.controls, t, kGoldenSweep);
        } else if (c.automation == Automation::kBright) {
            instance.controls[kBright] = static_cast<float>(static_cast<int>(t * 20.0) % 2);
        }
        const std::uint32_t size =
            static_cast<std::uint32_t>(std::min<std::size_t>(c.blocks[block % c.blocks.size()], input.size() - done));
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(size);
        done += size;
    }
    return output;
}

std::string goldenPath() { return std::string(FERNWICK_GOLDEN_DIR) + "/" + kFamily + ".txt"; }

std::map<std::string, std::string> readGolden() {
    std::map<std::string, std::string> golden;
    std::ifstream file(goldenPath());
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name, hash;
        if (line.empty() || line[0] == '#' || !(fields >> name >> hash))
            continue;
        golden[name] = hash;
    }
    return golden;
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

TEST(GoldenOutputs, WholePluginIsBitIdentical) {
    ASSERT_NO_FATAL_FAILURE(expectProcessor());
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    std::map<std::string, std::string> rendered;
    for (const GoldenCase& c : goldenCases()) {
        const std::vector<float> output = render(builtPlugin().descriptor(), c);
        ASSERT_FALSE(output.empty()) << c.name;
        for (float sample : output)
            ASSERT_TRUE(std::isfinite(sample)) << c.name;
        rendered[c.name] = hex(fnv1a(output));
    }

    if (std::getenv("FERNWICK_RECORD_GOLDEN") != nullptr) {
        std::ofstream file(goldenPath());
        file << "# Hashes of the whole plug-in's output (tests/host/test_golden_outputs.cpp), " << kFamily << "\n";
        for (const auto& [name, hash] : rendered)
            file << name << " " << hash << "\n";
        ASSERT_TRUE(file.good()) << goldenPath();
        GTEST_SKIP() << "recorded " << rendered.size() << " cases in " << goldenPath();
    }

    const std::map<std::string, std::string> golden = readGolden();
    ASSERT_FALSE(golden.empty()) << "no golden outputs in " << goldenPath();
    for (const auto& [name, hash] : rendered) {
        const auto found = golden.find(name);
        ASSERT_NE(found, golden.end()) << name << " has no golden output";
        EXPECT_EQ(hash, found->second) << name;
    }
    EXPECT_EQ(golden.size(), rendered.size());
}

} // namespace
} // namespace fernwick::test
