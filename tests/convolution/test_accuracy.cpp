// The convolver's output against the convolution computed in double
// precision, for impulses from one tap to a second at 192 kHz, cut at the
// layout's partition edges too, and for every way hosts cut their blocks.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convolution/convolver.h"
#include "tests/convolution/reference_convolution.h"
#include "tests/convolution/signals.h"

namespace fernwick::test {
namespace {

using convolution::Convolver;
using convolution::ConvolverSettings;
using convolution::PartitionLayout;

// The plug-in prepares for a second at the host's rate; 192 kHz is the most.
constexpr std::size_t kLongest = 192000;

struct AccuracyCase {
    std::size_t length;
    Blocks blocks;
    std::uint32_t nominalBlock;
};

std::string caseName(const ::testing::TestParamInfo<AccuracyCase>& info) {
    return "taps" + std::to_string(info.param.length) + "_blocks" + blocksName(info.param.blocks) + "_nominal" +
           std::to_string(info.param.nominalBlock);
}

// One prepared convolver per usual block, shared by the cases.
Convolver& sharedConvolver(std::uint32_t nominalBlock) {
    static std::map<std::uint32_t, std::unique_ptr<Convolver>> convolvers;
    std::unique_ptr<Convolver>& c = convolvers[nominalBlock];
    if (!c) {
        c = std::make_unique<Convolver>();
        ConvolverSettings settings;
        settings.nominalBlock = nominalBlock;
        EXPECT_TRUE(c->prepare(kLongest, settings));
    }
    return *c;
}

// Long enough for the last tap to reach the output, and for the largest
// partitions to come round more than once.
std::size_t signalLength(std::size_t taps) { return taps + 2 * convolution::kLargestPartition + 3001; }

struct Reference {
    std::vector<float> signal, impulse;
    std::vector<double> output;
    double peak = 0.0;
};

const Reference& reference(std::size_t taps) {
    static std::map<std::size_t, Reference> cache;
    Reference& r = cache[taps];
    if (r.output.empty()) {
        r.signal = noise(signalLength(taps), 11);
        r.impulse = decayingNoise(taps, static_cast<unsigned>(taps));
        r.output = referenceConvolution(r.signal, r.impulse, r.signal.size());
        for (double y : r.output)
            r.peak = std::max(r.peak, std::fabs(y));
    }
    return r;
}

class Accuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(Accuracy, WithinAMillionthOfThePeakOfADirectConvolution) {
    const AccuracyCase& c = GetParam();
    const Reference& r = reference(c.length);
    Convolver& convolver = sharedConvolver(c.nominalBlock);
    ASSERT_TRUE(playFromStart(convolver, r.impulse));
    const std::vector<float> out = convolveInBlocks(convolver, r.signal, blockSizes(c.blocks, r.signal.size()));
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double error = std::fabs(out[n] - r.output[n]);
        if (error > worst) {
            worst = error;
            worstAt = n;
        }
    }
    EXPECT_LE(worst, 1e-6 * r.peak) << "worst error " << worst / r.peak << " of the peak, at sample " << worstAt;
}

// Lengths around every level's first tap, where a partition is cut by the
// impulse's end, for the layout of the usual block given.
std::vector<std::size_t> edgeLengths(std::uint32_t nominalBlock) {
    PartitionLayout layout;
    EXPECT_TRUE(convolution::choosePartitionLayout(kLongest, nominalBlock, layout));
    std::vector<std::size_t> lengths;
    for (std::uint32_t k = 1; k < layout.levelCount; ++k) {
        lengths.push_back(layout.levels[k].offset);
        lengths.push_back(layout.levels[k].offset + 1);
    }
    lengths.push_back(layout.headSize() + 1);
    return lengths;
}

std::vector<AccuracyCase> cases() {
    const Blocks everyPattern[] = {Blocks::Ones,    Blocks::Sixteens, Blocks::SixtyFours, Blocks::Thousands,
                                   Blocks::Largest, Blocks::Random,   Blocks::TinyAndHuge};
    std::vector<AccuracyCase> all;
    for (std::uint32_t nominal : {0u, 1024u}) {
        std::vector<std::size_t> lengths = {1, 2, 63, 64, 65, 9600, 48000, kLongest};
        for (std::size_t edge : edgeLengths(nominal))
            lengths.push_back(edge);
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for (std::size_t length : lengths)
            for (Blocks blocks : everyPattern)
                all.push_back({length, blocks, nominal});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Impulses, Accuracy, ::testing::ValuesIn(cases()), caseName);

} // namespace
} // namespace fernwick::test
