// The one-pole control smoother: its coefficient, its 20 ms glide and its
// exact landing on the target.

#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/smoothed_parameter.h"

namespace fernwick::test {
namespace {

struct CoefficientCase {
    float rate;
    float ms;
};

class SmootherCoefficient : public ::testing::TestWithParam<CoefficientCase> {};

// e^(-1 / (ms/1000 * rate)) to within one unit in the last place, evaluated
// here in double precision from the definition.
TEST_P(SmootherCoefficient, MatchesTimeConstant) {
    const CoefficientCase& c = GetParam();
    SmoothedParameter smoother;
    smoother.sampleRate = c.rate; // as the engine makes its smoothers for the host's rate
    smoother.setTime(c.ms);
    const double exact = std::exp(-1.0 / (0.001 * c.ms * c.rate));
    const float nearest = static_cast<float>(exact);
    EXPECT_LE(std::fabs(smoother.coefficient - exact), std::nextafter(nearest, 2.0f) - nearest);
}

INSTANTIATE_TEST_SUITE_P(Rates, SmootherCoefficient,
                         ::testing::Values(CoefficientCase{48000.0f, 20.0f}, CoefficientCase{44100.0f, 20.0f},
                                           CoefficientCase{96000.0f, 20.0f}, CoefficientCase{8000.0f, 20.0f},
                                           CoefficientCase{1536000.0f, 20.0f}, CoefficientCase{48000.0f, 1.0f},
                                           CoefficientCase{48000.0f, 500.0f}));

TEST(Smoother, NewlyMadeHoldsTheDefaults) {
    const SmoothedParameter smoother;
    EXPECT_EQ(smoother.sampleRate, 48000.0f);
    EXPECT_EQ(smoother.timeMs, 20.0f);
    EXPECT_EQ(smoother.coefficient, 0.99895889f);
    SmoothedParameter recomputed;
    recomputed.setTime(20.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(recomputed.coefficient), std::bit_cast<std::uint32_t>(0.99895889f));
}

TEST(Smoother, NonPositiveTimeJumpsAtTheNextStep) {
    for (float ms : {0.0f, -5.0f}) {
        SmoothedParameter smoother;
        smoother.setTime(ms);
        EXPECT_EQ(smoother.coefficient, 0.0f);
        smoother.target = 0.7f;
        EXPECT_EQ(smoother.next(), 0.7f);
    }
}

// A step from 0 to 1 at 48000 Hz with 20 ms covers 1 - 1/e of the way in 960
// samples. The coefficient's rounding to single precision, compounded over 960
// steps, allows a few parts in a million.
TEST(Smoother, CoversOneMinusOneOverEInOneTimeConstant) {
    SmoothedParameter smoother;
    smoother.target = 1.0f;
    for (int i = 0; i < 960; ++i)
        smoother.next();
    EXPECT_NEAR(smoother.current, 1.0 - std::exp(-1.0), 1e-5);
}

// It lands exactly on the target, in a bounded time, and stays there; the
// way there is monotonic.
TEST(Smoother, LandsExactlyAndStays) {
    const struct {
        float from;
        float to;
    } steps[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.9f}, {0.3f, 1.1f}, {1.0f, 0.03162278f}, {0.0f, 3.98f}};
    for (const auto& step : steps) {
        SmoothedParameter smoother;
        smoother.current = step.from;
        smoother.target = step.to;
        int samples = 0;
        float previous = smoother.current;
        while (smoother.current != smoother.target && samples < 48000) {
            smoother.next();
            EXPECT_LE(std::fabs(smoother.current - step.to), std::fabs(previous - step.to));
            previous = smoother.current;
            ++samples;
        }
        EXPECT_EQ(smoother.current, step.to) << step.from << " -> " << step.to;
        EXPECT_LT(samples, 48000);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(smoother.next(), step.to);
    }
}

// Where a step would no longer change the value although the distance is
// still above 1e-7 (large values), it lands instead of sticking.
TEST(Smoother, LandsWhenTheStepRoundsAway) {
    SmoothedParameter smoother;
    smoother.target = 1000.0f;
    smoother.current = std::nextafter(1000.0f, 2000.0f);
    EXPECT_EQ(smoother.next(), 1000.0f);
}

TEST(Smoother, SnapJumpsToTarget) {
    SmoothedParameter smoother;
    smoother.target = 0.42f;
    smoother.snap();
    EXPECT_EQ(smoother.current, 0.42f);
}

} // namespace
} // namespace fernwick::test
