// The ramped transposed direct form II section: its filter, and the linear
// glide of its coefficients to new targets.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/ramped_biquad.h"

namespace fernwick::test {
namespace {

// Drives a biquad section one sample at a time and checks both its output and the coefficients it
// holds after each call. Targets set on a section take effect at once when the ramp length is
// zero; otherwise each process call moves the current coefficients one step and lowers the ramp
// counter. The filter tests rely on the zero length, while the ramp tests set a length before the
// targets and compare with a separately computed trajectory. Coefficient sets are compared as raw
// bytes, so even a last-bit rounding difference or a zero of the other sign counts as a mismatch.
bool sameBits(const BiquadCoefficients& a, const BiquadCoefficients& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The order is b0, b1, b2, a1, a2, with the a terms subtracted in the difference equation.
const BiquadCoefficients kLowShelf{1.0173f, -1.6521f, 0.6883f, -1.6398f, 0.7078f};
const BiquadCoefficients kHighPass{0.9313f, -1.8626f, 0.9313f, -1.8580f, 0.8672f};

TEST(RampedBiquad, PassThroughIsExact) {
    RampedBiquad section;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    for (int i = 0; i < 1000; ++i) {
        const float x = sample(random);
        ASSERT_EQ(section.process(x), x);
        ASSERT_EQ(section.state.s1, 0.0f);
        ASSERT_EQ(section.state.s2, 0.0f);
    }
}

TEST(RampedBiquad, OnePoleImpulseResponseHalves) {
    RampedBiquad section;
    // With a1 = -0.5 the recursion is y[n] = x[n] + 0.5 y[n-1], giving 1, 0.5, 0.25 and so on.
    // Powers of two are exact in float, so equality needs no tolerance.
    section.setTargets({1.0f, 0.0f, 0.0f, -0.5f, 0.0f});
    float expected = 1.0f;
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(section.process(n == 0 ? 1.0f : 0.0f), expected) << "sample " << n;
        expected *= 0.5f;
    }
}

TEST(RampedBiquad, FirstOrderKeepsSecondStateZero) {
    RampedBiquad section;
    // The second state is fed only by b2 x - a2 y, so with both coefficients zero it must stay
    // zero whatever the input.
    section.setTargets({0.9995f, -0.9995f, 0.0f, -0.999f, 0.0f});
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        section.process(sample(random));
        ASSERT_EQ(section.state.s2, 0.0f);
    }
}

// Against the difference equation y[n] = sum b x - sum a y, in double.
TEST(RampedBiquad, FiltersLikeItsDifferenceEquation) {
    RampedBiquad section;
    section.setTargets(kLowShelf);
    const BiquadCoefficients& c = kLowShelf;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = sample(random);
        const double y = c.b0 * double(x) + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The section works in single precision, so the allowed error grows with the size of the
        // output.
        ASSERT_NEAR(section.process(x), y, 1e-5 * (1.0 + std::fabs(y))) << "sample " << i;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
    }
}

// The coefficients a ramp of length 16 from `from` to `to` uses on each of its
// calls: one sixteenth of the distance added per call, in single precision,
// and the target itself on the last call.
std::vector<BiquadCoefficients> rampTrajectory(const BiquadCoefficients& from, const BiquadCoefficients& to) {
    const float r = 1.0f / 16.0f;
    const BiquadCoefficients step{(to.b0 - from.b0) * r, (to.b1 - from.b1) * r, (to.b2 - from.b2) * r,
                                  (to.a1 - from.a1) * r, (to.a2 - from.a2) * r};
    std::vector<BiquadCoefficients> trajectory;
    BiquadCoefficients c = from;
    // Only 15 additions are made, since their rounding could miss the target by a few bits; the
    // sixteenth entry is the target itself. For b0 going from 1 to 1.0173 the step is about
    // 0.00108.
    for (int call = 1; call < 16; ++call) {
        c.b0 += step.b0, c.b1 += step.b1, c.b2 += step.b2, c.a1 += step.a1, c.a2 += step.a2;
        trajectory.push_back(c);
    }
    trajectory.push_back(to);
    return trajectory;
}

TEST(RampedBiquad, SixteenSampleRampEndsExactlyOnTarget) {
    RampedBiquad section;
    section.setRampLength(16);
    section.setTargets(kLowShelf);
    EXPECT_EQ(section.rampCounter, 16u);
    const std::vector<BiquadCoefficients> expected = rampTrajectory(BiquadCoefficients{}, kLowShelf);
    for (int call = 0; call < 16; ++call) {
        section.process(0.25f);
        // Entry 0 already includes one step, so the first call after setTargets must have moved
        // the coefficients.
        ASSERT_TRUE(sameBits(section.current, expected[call])) << "call " << call + 1;
    }
    EXPECT_EQ(section.rampCounter, 0u);
    EXPECT_TRUE(sameBits(section.current, section.target));
    // A call after the counter reaches zero must not add another increment.
    section.process(0.25f);
    EXPECT_TRUE(sameBits(section.current, kLowShelf));
}

TEST(RampedBiquad, ZeroLengthAppliesAtOnce) {
    RampedBiquad section;
    section.setTargets(kHighPass);
    EXPECT_EQ(section.rampCounter, 0u);
    EXPECT_TRUE(sameBits(section.current, kHighPass));
    EXPECT_EQ(section.process(1.0f), kHighPass.b0);
}

// New targets mid-ramp start a full ramp from where the coefficients got to.
TEST(RampedBiquad, RetargetMidRampStartsFromThePresentCoefficients) {
    RampedBiquad section;
    section.setRampLength(16);
    section.setTargets(kLowShelf);
    for (int i = 0; i < 5; ++i)
        section.process(0.0f);
    // A copy, because current keeps moving; five of sixteen steps put b0 near 1.0054.
    const BiquadCoefficients midway = section.current;
    section.setTargets(kHighPass);
    EXPECT_EQ(section.rampCounter, 16u);
    EXPECT_EQ(section.increment.b0, (kHighPass.b0 - midway.b0) * (1.0f / 16.0f));
    EXPECT_EQ(section.increment.a2, (kHighPass.a2 - midway.a2) * (1.0f / 16.0f));
    const std::vector<BiquadCoefficients> expected = rampTrajectory(midway, kHighPass);
    for (int call = 0; call < 16; ++call) {
        section.process(0.0f);
        ASSERT_TRUE(sameBits(section.current, expected[call])) << "call " << call + 1;
    }
}

TEST(RampedBiquad, SnapMidRampFiltersWithTheTarget) {
    RampedBiquad section;
    section.setRampLength(16);
    section.setTargets(kHighPass);
    // Zero input keeps the states at zero, so the later output for 1 is b0 alone. Without the snap
    // that third call would give about 0.9871 instead of 0.9313.
    section.process(0.0f);
    section.process(0.0f);
    section.snap();
    EXPECT_EQ(section.rampCounter, 0u);
    EXPECT_EQ(section.process(1.0f), kHighPass.b0);
    EXPECT_TRUE(sameBits(section.current, kHighPass));
}

// A new length applies from the next setTargets; the running ramp keeps its
// increments and its count.
TEST(RampedBiquad, RampLengthChangeLeavesTheRunningRamp) {
    RampedBiquad section;
    section.setRampLength(16);
    section.setTargets(kLowShelf);
    section.process(0.0f);
    const BiquadCoefficients increment = section.increment;
    section.setRampLength(4);
    EXPECT_EQ(section.rampCounter, 15u);
    EXPECT_TRUE(sameBits(section.increment, increment));
    // One call was made before the length changed, so 15 more complete the original 16.
    for (int i = 0; i < 15; ++i)
        section.process(0.0f);
    EXPECT_TRUE(sameBits(section.current, kLowShelf));
    section.setTargets(kHighPass);
    EXPECT_EQ(section.rampCounter, 4u);
}

TEST(RampedBiquad, ClearStateKeepsCoefficients) {
    RampedBiquad section;
    section.setTargets(kLowShelf);
    // This leaves both states nonzero, s1 near 0.016 and s2 near -0.032, so the clearing has
    // something to remove.
    section.process(1.0f);
    section.clearState();
    EXPECT_EQ(section.state.s1, 0.0f);
    EXPECT_EQ(section.state.s2, 0.0f);
    EXPECT_TRUE(sameBits(section.current, kLowShelf));
}

} // namespace
} // namespace fernwick::test
