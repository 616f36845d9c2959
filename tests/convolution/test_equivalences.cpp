// Equivalences that hold bit for bit: the identity impulse passes the input
// unchanged, in-place processing equals separate buffers, empty calls change
// nothing, reset equals a fresh convolver, and a head applied directly makes
// the output independent of how the host cuts its blocks. Also: an impulse
// in comes out at sample 0.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "convolution/convolver.h"
#include "tests/convolution/reference_convolution.h"
#include "tests/convolution/signals.h"

namespace fernwick::test {
namespace {

using convolution::Convolver;
using convolution::ConvolverSettings;

const Blocks kEveryPattern[] = {Blocks::Ones,    Blocks::Sixteens, Blocks::SixtyFours, Blocks::Thousands,
                                Blocks::Largest, Blocks::Random,   Blocks::TinyAndHuge};

ConvolverSettings withNominal(std::uint32_t nominalBlock) {
    ConvolverSettings s;
    s.nominalBlock = nominalBlock;
    return s;
}

// Input with what a host may send: signed zeros, subnormals, the largest
// finite values, alongside noise.
std::vector<float> awkwardInput(std::size_t n) {
    std::vector<float> x = noise(n, 5);
    const float specials[] = {-0.0f,
                              0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              1e-30f};
    for (std::size_t i = 0; i < n; i += 37)
        x[i] = specials[(i / 37) % std::size(specials)];
    return x;
}

class Equivalences : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Equivalences, IdentityImpulsePassesTheInputBitForBit) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(192000, withNominal(GetParam())));
    ASSERT_TRUE(playFromStart(convolver, {1.0f}));
    const std::vector<float> x = awkwardInput(40000);
    for (Blocks blocks : kEveryPattern) {
        convolver.reset();
        EXPECT_TRUE(sameBits(convolveInBlocks(convolver, x, blockSizes(blocks, x.size())), x))
            << "blocks " << blocksName(blocks);
    }
}

TEST_P(Equivalences, InPlaceEqualsSeparateBuffers) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000, withNominal(GetParam())));
    ASSERT_TRUE(playFromStart(convolver, decayingNoise(9600, 3)));
    const std::vector<float> x = noise(60000, 4);
    for (Blocks blocks : kEveryPattern) {
        const std::vector<std::uint32_t> sizes = blockSizes(blocks, x.size());
        convolver.reset();
        const std::vector<float> separate = convolveInBlocks(convolver, x, sizes);
        convolver.reset();
        EXPECT_TRUE(sameBits(convolveInBlocks(convolver, x, sizes, true), separate)) << "blocks " << blocksName(blocks);
    }
}

// The head's taps go directly when there are few of them, and the partitions'
// spectra are taken at the same instants whatever the blocks, so the output
// does not depend on the blocks. With a dense head, a block holding a whole
// head's worth of input takes the head by FFT instead, which rounds
// differently: then only within rounding.
TEST_P(Equivalences, BlocksOfOneEqualBlocksOf8192) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000, withNominal(GetParam())));
    const std::vector<float> x = noise(70000, 8);
    std::vector<float> sparseHead = decayingNoise(20000, 9);
    for (std::size_t i = 10; i < convolver.layout().headSize(); ++i)
        sparseHead[i] = 0.0f;
    const std::vector<float> denseHead = decayingNoise(20000, 9);

    ASSERT_TRUE(playFromStart(convolver, sparseHead));
    const std::vector<float> ones = convolveInBlocks(convolver, x, blockSizes(Blocks::Ones, x.size()));
    for (Blocks blocks : kEveryPattern) {
        convolver.reset();
        EXPECT_TRUE(sameBits(convolveInBlocks(convolver, x, blockSizes(blocks, x.size())), ones))
            << "blocks " << blocksName(blocks);
    }

    ASSERT_TRUE(playFromStart(convolver, denseHead));
    const std::vector<float> dense1 = convolveInBlocks(convolver, x, blockSizes(Blocks::Ones, x.size()));
    convolver.reset();
    const std::vector<float> dense8192 = convolveInBlocks(convolver, x, blockSizes(Blocks::Largest, x.size()));
    double peak = 0.0, worst = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        peak = std::max(peak, std::fabs(double{dense1[n]}));
        worst = std::max(worst, std::fabs(double{dense1[n]} - double{dense8192[n]}));
    }
    EXPECT_LE(worst, 1e-6 * peak);
}

TEST_P(Equivalences, EmptyCallsChangeNothing) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000, withNominal(GetParam())));
    ASSERT_TRUE(playFromStart(convolver, decayingNoise(30000, 12)));
    const std::vector<float> x = noise(50000, 13);
    std::vector<std::uint32_t> sizes = blockSizes(Blocks::Random, x.size());
    const std::vector<float> plain = convolveInBlocks(convolver, x, sizes);
    std::vector<std::uint32_t> withEmpty;
    for (std::uint32_t n : sizes) {
        withEmpty.push_back(0);
        withEmpty.push_back(n);
    }
    convolver.reset();
    EXPECT_TRUE(sameBits(convolveInBlocks(convolver, x, withEmpty), plain));
}

TEST_P(Equivalences, ResetEqualsAFreshConvolver) {
    const std::vector<float> impulse = decayingNoise(48000, 14);
    const std::vector<float> x = noise(80000, 15);
    const std::vector<std::uint32_t> sizes = blockSizes(Blocks::Random, x.size());

    Convolver fresh;
    ASSERT_TRUE(fresh.prepare(48000, withNominal(GetParam())));
    ASSERT_TRUE(playFromStart(fresh, impulse));
    const std::vector<float> expected = convolveInBlocks(fresh, x, sizes);

    Convolver used;
    ASSERT_TRUE(used.prepare(48000, withNominal(GetParam())));
    ASSERT_TRUE(playFromStart(used, impulse));
    convolveInBlocks(used, noise(33333, 16), blockSizes(Blocks::Thousands, 33333));
    // Reset in the middle of a fade too: the incoming filter plays at once.
    ASSERT_TRUE(used.exchange(used.makeFilter(impulse.data(), impulse.size())));
    convolveInBlocks(used, noise(100, 17), blockSizes(Blocks::Sixteens, 100));
    ASSERT_TRUE(used.fading());
    used.reset();
    EXPECT_FALSE(used.fading());
    Convolver::destroyFilter(used.takeRetired());
    EXPECT_TRUE(sameBits(convolveInBlocks(used, x, sizes), expected));
}

// An impulse in: the impulse response out, from sample 0 on.
TEST_P(Equivalences, AnImpulseComesOutAtSampleZero) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000, withNominal(GetParam())));
    const std::vector<float> impulse = decayingNoise(9600, 18);
    ASSERT_TRUE(playFromStart(convolver, impulse));
    for (Blocks blocks : {Blocks::Ones, Blocks::SixtyFours, Blocks::Largest, Blocks::TinyAndHuge}) {
        convolver.reset();
        std::vector<float> x(20000, 0.0f);
        x[0] = 1.0f;
        const std::vector<float> out = convolveInBlocks(convolver, x, blockSizes(blocks, x.size()));
        double worst = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n)
            worst = std::max(worst, std::fabs(double{out[n]} - (n < impulse.size() ? impulse[n] : 0.0)));
        EXPECT_LE(worst, 1e-6) << "blocks " << blocksName(blocks);
        EXPECT_NEAR(out[0], impulse[0], 1e-6) << "blocks " << blocksName(blocks);
    }
}

// Unknown usual block (small blocks assumed, the head applied directly), and
// a usual block of 1024 (a head of that size, applied by FFT).
INSTANTIATE_TEST_SUITE_P(UsualBlocks, Equivalences, ::testing::Values(0u, 1024u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "nominal" + std::to_string(info.param);
                         });

} // namespace
} // namespace fernwick::test
