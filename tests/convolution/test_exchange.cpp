// Changing the impulse while playing: during the fade the output is the
// crossfade of what each filter alone gives (the new one's whole tail heard
// from the first sample), afterwards exactly the new filter's output; the
// filter going out of use comes back once; what is refused changes nothing.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "convolution/convolver.h"
#include "tests/convolution/signals.h"
#include "tests/support/allocation_counter.h"

namespace fernwick::test {
namespace {

using convolution::Convolver;
using convolution::ConvolverSettings;
using convolution::ImpulseFilter;

// Fade length in frames for the tests that set it, and also the divisor of the expected gain: 480
// steps of 1/480.
constexpr std::uint32_t kFade = 480;

// Starts at phase zero with a built-in rate of 48000. At 441 Hz neighbouring samples differ by at
// most about 0.029, so a jump caused by an exchange would stand out.
std::vector<float> sine(std::size_t n, double hertz) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / 48000.0));
    return x;
}

// Two cabinets of different colour and length: a dark one, low-passed
// noise, and a bright one, noise with its first tap strong.
std::vector<float> darkCabinet() {
    std::vector<float> h = decayingNoise(9600, 21);
    // Each tap becomes the sum of itself and up to seven taps before it. Going from the end down
    // keeps h[i - k] the original noise; going up would add sums already made and turn this into a
    // recursive filter. Near the start fewer taps exist: h[3] sums h[0] to h[3].
    for (std::size_t i = h.size() - 1; i > 0; --i)
        for (std::size_t k = 1; k < 8 && k <= i; ++k)
            h[i] += h[i - k];
    return h;
}
std::vector<float> brightCabinet() {
    std::vector<float> h = decayingNoise(30000, 22);
    h[0] = 4.0f;
    return h;
}

struct ExchangeCase {
    Blocks blocks;
    std::uint32_t nominalBlock;
    std::size_t exchangeCall; // exchange before this call
};

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

// Two convolvers that never change filter give the reference outputs; a third starts on a and is
// switched to b during playback. Its output is then checked in three stretches: exactly a's, the
// mix within rounding, exactly b's.
TEST_P(Exchange, CrossfadesAndLandsExactlyOnTheNewFilter) {
    const ExchangeCase& c = GetParam();
    ConvolverSettings settings;
    settings.fadeFrames = kFade;
    settings.nominalBlock = c.nominalBlock;
    const std::vector<float> a = darkCabinet(), b = brightCabinet();
    const std::vector<float> x = sine(90000, 441.0);
    const std::vector<std::uint32_t> sizes = blockSizes(c.blocks, x.size());
    // An index past the last call would mean the exchange never happens and start stays 0.
    ASSERT_LT(c.exchangeCall, sizes.size());

    // What each filter alone gives, cut the same way.
    Convolver onlyA, onlyB;
    ASSERT_TRUE(onlyA.prepare(48000, settings) && onlyB.prepare(48000, settings));
    ASSERT_TRUE(playFromStart(onlyA, a) && playFromStart(onlyB, b));
    // The cuts must match because a dense head can be applied directly or by FFT depending on the
    // block, which rounds differently, and the comparisons outside the fade allow no rounding.
    const std::vector<float> outA = convolveInBlocks(onlyA, x, sizes);
    const std::vector<float> outB = convolveInBlocks(onlyB, x, sizes);

    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000, settings));
    ASSERT_TRUE(playFromStart(convolver, a));
    ImpulseFilter* next = convolver.makeFilter(b.data(), b.size());
    ASSERT_NE(next, nullptr);
    std::vector<float> out(x.size());
    std::size_t at = 0, start = 0;
    for (std::size_t call = 0; call < sizes.size(); ++call) {
        if (call == c.exchangeCall) {
            ASSERT_TRUE(convolver.exchange(next));
            // Noted before the call is processed, since the first sample of this very call is
            // already part of the fade.
            start = at;
        }
        convolver.process(x.data() + at, out.data() + at, sizes[call]);
        at += sizes[call];
    }
    // Leaves at least one sample after the fade, so the exact comparison with outB has something
    // to compare.
    ASSERT_LT(start + kFade, x.size());

    double peak = 0.0, worstInFade = 0.0, largestStepAlone = 0.0, largestStep = 0.0, largestGap = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        peak = std::max({peak, std::fabs(double{outA[n]}), std::fabs(double{outB[n]})});
    // Inside the fade, a step is the gain-weighted mix of both filters' own steps plus 1/480 of
    // the gap between them at the previous sample. These maxima therefore bound it, and they are
    // taken over the whole signal.
    for (std::size_t n = 1; n < x.size(); ++n) {
        largestStepAlone = std::max(
            {largestStepAlone, std::fabs(double{outA[n]} - outA[n - 1]), std::fabs(double{outB[n]} - outB[n - 1])});
        largestStep = std::max(largestStep, std::fabs(double{out[n]} - out[n - 1]));
        largestGap = std::max(largestGap, std::fabs(double{outA[n]} - outB[n]));
    }
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (n < start) {
            ASSERT_EQ(out[n], outA[n]) << "before the exchange, sample " << n;
        } else if (n < start + kFade) {
            // The first faded sample already has gain 1/480 and the last, at start + 479, has gain
            // 1. The old filter thus has no share left when exact equality begins at start + 480.
            const double gain = static_cast<double>(n - start + 1) / kFade;
            worstInFade = std::max(worstInFade, std::fabs(out[n] - ((1.0 - gain) * outA[n] + gain * outB[n])));
        } else {
            ASSERT_EQ(out[n], outB[n]) << "after the fade, sample " << n;
        }
    }
    EXPECT_LE(worstInFade, 1e-6 * peak);
    // No click: no step beyond what either filter alone takes, plus the
    // fade's own slope across the gap between them.
    EXPECT_LE(largestStep, largestStepAlone + largestGap / kFade + 1e-6 * peak);
    EXPECT_FALSE(convolver.fading());
    // The filter a comes back here and belongs to the test again; next is still playing and is
    // freed by the convolver's destructor.
    Convolver::destroyFilter(convolver.takeRetired());
}

INSTANTIATE_TEST_SUITE_P(Moments, Exchange,
                         ::testing::Values(ExchangeCase{Blocks::SixtyFours, 0, 100},
                                           ExchangeCase{Blocks::Ones, 0, 12345}, ExchangeCase{Blocks::Thousands, 0, 20},
                                           ExchangeCase{Blocks::Random, 0, 5}, ExchangeCase{Blocks::TinyAndHuge, 0, 7},
                                           ExchangeCase{Blocks::Largest, 1024, 3},
                                           ExchangeCase{Blocks::Random, 1024, 6},
                                           ExchangeCase{Blocks::TinyAndHuge, 1024, 4}),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                             // GoogleTest needs unique names of letters, digits and underscores.
                             // Random and TinyAndHuge appear twice, so the usual block has to be
                             // part of the name.
                             return "blocks" + blocksName(info.param.blocks) + "_nominal" +
                                    std::to_string(info.param.nominalBlock) + "_call" +
                                    std::to_string(info.param.exchangeCall);
                         });

// Advances the convolver by exactly this many frames and drops the output. Callers rely on the
// exact count to stop just before or at the end of a fade.
void run(Convolver& convolver, std::size_t frames) {
    std::vector<float> x = noise(frames, 30);
    convolveInBlocks(convolver, x, blockSizes(Blocks::SixtyFours, frames));
}

TEST(ExchangeContract, EachRetiredFilterComesBackOnceAndRefusalsChangeNothing) {
    Convolver convolver;
    ConvolverSettings settings;
    settings.fadeFrames = kFade;
    ASSERT_TRUE(convolver.prepare(48000, settings));
    const std::vector<float> h = decayingNoise(2000, 31);
    ImpulseFilter* first = convolver.makeFilter(h.data(), h.size());
    ImpulseFilter* second = convolver.makeFilter(h.data(), h.size());
    ImpulseFilter* third = convolver.makeFilter(h.data(), h.size());

    // From silence: nothing to hand back.
    ASSERT_TRUE(convolver.exchange(first));
    EXPECT_TRUE(convolver.fading());
    // Stops one frame short: after 479 of 480 frames the fade must still be running, and the
    // single frame further down ends it.
    run(convolver, kFade - 1);
    EXPECT_TRUE(convolver.fading());
    EXPECT_FALSE(convolver.exchange(second)) << "a fade is running";
    run(convolver, 1);
    EXPECT_FALSE(convolver.fading());
    EXPECT_EQ(convolver.takeRetired(), nullptr);

    // The refused call left second with the test, so the same pointer can be offered again.
    ASSERT_TRUE(convolver.exchange(second));
    EXPECT_EQ(convolver.takeRetired(), nullptr) << "first is still heard";
    // Ending the fade does not clear the retired filter: it waits until takeRetired hands it over,
    // and until then the next exchange is refused.
    run(convolver, kFade + 100);
    EXPECT_FALSE(convolver.exchange(third)) << "first has not been taken back";
    EXPECT_EQ(convolver.takeRetired(), first);
    EXPECT_EQ(convolver.takeRetired(), nullptr);

    // To silence: exactly zero once the fade is over.
    ASSERT_TRUE(convolver.exchange(nullptr));
    run(convolver, kFade);
    EXPECT_EQ(convolver.takeRetired(), second);
    const std::vector<float> x = noise(5000, 32);
    for (float y : convolveInBlocks(convolver, x, blockSizes(Blocks::Random, x.size())))
        ASSERT_EQ(y, 0.0f);
    // All three belong to the test by now: first and second were handed back and third was never
    // accepted. The convolver holds none, so nothing is freed twice.
    for (ImpulseFilter* f : {first, second, third})
        Convolver::destroyFilter(f);
}

TEST(ExchangeContract, AFilterMadeForAnotherLayoutIsRefused) {
    Convolver shortOne, longOne;
    ASSERT_TRUE(shortOne.prepare(1000) && longOne.prepare(192000));
    // At 500 taps the impulse fits both convolvers, so the refusal comes from the layout and not
    // from the length.
    const std::vector<float> h = decayingNoise(500, 33);
    ImpulseFilter* foreign = longOne.makeFilter(h.data(), h.size());
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(shortOne.exchange(foreign));
    EXPECT_FALSE(shortOne.fading());
    EXPECT_EQ(shortOne.makeFilter(h.data(), 1001), nullptr) << "longer than prepared for";
    // An empty impulse is no way to ask for silence; exchange(nullptr) is.
    EXPECT_EQ(shortOne.makeFilter(h.data(), 0), nullptr);
    Convolver::destroyFilter(foreign);
}

// The destructor frees the filters it still holds: the one playing and
// the one retired but not taken back.
TEST(ExchangeContract, DestructionFreesTheFiltersHeld) {
    const std::vector<float> h = decayingNoise(20000, 34);
    // Counts the frees made by delete with and without filters held. Subtracting the two cancels
    // the convolver's own buffers and leaves those of the filters.
    auto destructionFrees = [&](bool holdFilters) {
        auto* convolver = new Convolver;
        EXPECT_TRUE(convolver->prepare(48000));
        long filterBlocks = 0;
        if (holdFilters) {
            // The first filter fades in from silence; the second retires it, and it is
            // deliberately not taken back. The 2000 frames must outlast the default fade, or the
            // second exchange would be refused.
            for (int i = 0; i < 2; ++i) {
                CountAllocations counter;
                ImpulseFilter* f = convolver->makeFilter(h.data(), h.size());
                filterBlocks += counter.liveBlocks();
                EXPECT_TRUE(convolver->exchange(f));
                run(*convolver, 2000);
            }
        }
        CountAllocations counter;
        delete convolver;
        return std::pair<long, long>{static_cast<long>(counter.frees()), filterBlocks};
    };
    const auto [bare, none] = destructionFrees(false);
    const auto [holding, filterBlocks] = destructionFrees(true);
    // Without this, the equality below could pass as 0 == 0.
    EXPECT_GT(filterBlocks, 0);
    EXPECT_EQ(holding - bare, filterBlocks);
}

} // namespace
} // namespace fernwick::test
