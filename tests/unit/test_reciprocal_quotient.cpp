// The one-stage step's quotients by a per-rate divisor, taken by reciprocal
// (quotientByReciprocal): the bits of the division for every divisor of both
// stages at the usual rates, over numerators from the whole range the
// reciprocal serves, at its ends and beyond, in the default mode and with
// flush-to-zero as run sets it.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/triode_step.h"
#include "plugin/float_mode.h"
#include "tests/unit/triode_fixture.h"

namespace fernwick::test {
namespace {

struct RateCase {
    const char* name;
    const TriodeStageConfig* config;
    float rate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
std::string rateName(const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; }

const RateCase kRates[] = {
    {"First44100", &kFirstStageConfig, 44100.0f},   {"First48000", &kFirstStageConfig, 48000.0f},
    {"First96000", &kFirstStageConfig, 96000.0f},   {"Second44100", &kSecondStageConfig, 44100.0f},
    {"Second48000", &kSecondStageConfig, 48000.0f}, {"Second96000", &kSecondStageConfig, 96000.0f},
};

struct Divisor {
    const char* name;
    double d;
    double y;
};

// The four divisors the step's build gives it, each with its reciprocal: on
// 64-bit Arm the ones the build stored, elsewhere (where the step divides) as
// the build would form them.
std::vector<Divisor> divisorsOf(const TriodeStep& s) {
#if defined(__aarch64__)
    return {{"grid spacing", s.plateVoltage.step, s.inverseStep},
            {"conducting resistance", s.conductingResistance, s.inverseConductingResistance},
            {"blocked resistance", s.blockedResistance, s.inverseBlockedResistance},
            {"cathode denominator", s.cathodeDenominator, s.inverseCathodeDenominator}};
#else
    return {{"grid spacing", s.plateVoltage.step, s.inverseStep},
            {"conducting resistance", s.conductingResistance, 1.0 / s.conductingResistance},
            {"blocked resistance", s.blockedResistance, 1.0 / s.blockedResistance},
            {"cathode denominator", s.cathodeDenominator, 1.0 / s.cathodeDenominator}};
#endif
}

// The least numerator the step's quotients take by reciprocal.
double leastOf(const TriodeStep& s) {
#if defined(__aarch64__)
    return s.reciprocalLeast;
#else
    return reciprocalLeastFor({s.plateVoltage.step, s.conductingResistance, s.blockedResistance, s.cathodeDenominator});
#endif
}

// Numerators: random signs, significands and exponents across the range the
// reciprocal serves; both sides of its two ends; exact multiples of d and of
// its powers of two; significands next to d's, where the quotient lies next
// to a power of two; the largest significand; zeros, infinities and NaN.
std::vector<double> numeratorsFor(double d, std::uint64_t seed) {
    std::vector<double> xs;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> exponent(-900, 899);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        const double significand = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
        const double x = std::ldexp(significand, exponent(random));
        xs.push_back((bits >> 63) != 0 ? -x : x);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const double edge : {kReciprocalLeast, kReciprocalMost}) {
        double below = edge;
        double above = edge;
        for (int i = 0; i < 8; ++i) {
            xs.push_back(below);
            xs.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, inf);
        }
    }
    for (int k = 1; k <= 2000; ++k) {
        xs.push_back(static_cast<double>(k) * d);
        xs.push_back(std::ldexp(d, k % 200 - 100));
    }
    int dExponent = 0;
    const double sigD = 2.0 * std::frexp(d, &dExponent); // d's significand, in [1, 2)
    double near = sigD;
    double under = sigD;
    for (int i = 0; i < 2000; ++i) {
        for (const int e : {-800, -30, -1, 0, 1, 30, 800}) {
            xs.push_back(std::ldexp(near, e));
            xs.push_back(std::ldexp(under, e));
        }
        near = std::nextafter(near, 2.0);
        under = std::nextafter(under, 1.0);
    }
    xs.push_back(std::nextafter(2.0, 1.0));
    xs.push_back(std::ldexp(std::nextafter(2.0, 1.0), 500));
    for (const double special :
         {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::min(), std::numeric_limits<double>::max()}) {
        xs.push_back(special);
        xs.push_back(-special);
    }
    return xs;
}

// The quotients by reciprocal against the division, bit for bit (a NaN
// against a NaN). Both are taken in the mode the caller set.
void expectBitsOfTheDivision(const RateCase& c, const char* mode) {
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    const TriodeStep& s = stage->step;
    ASSERT_EQ(leastOf(s), kReciprocalLeast) << "a divisor lies outside the range the argument covers";
    std::uint64_t seed = 1;
    for (const Divisor& divisor : divisorsOf(s)) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(divisor.y), std::bit_cast<std::uint64_t>(1.0 / divisor.d))
            << divisor.name;
        std::size_t failures = 0;
        for (const double x : numeratorsFor(divisor.d, seed++)) {
            const double expected = x / divisor.d;
            const double got = quotientByReciprocal(x, divisor.d, divisor.y, leastOf(s));
            const bool same = std::isnan(expected)
                                  ? std::isnan(got)
                                  : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected);
            if (!same && ++failures <= 5) {
                ADD_FAILURE() << mode << ", " << divisor.name << " " << divisor.d << ": " << x << " gave " << got
                              << ", not " << expected;
            }
        }
        EXPECT_EQ(failures, 0u) << mode << ", " << divisor.name;
    }
}

class ReciprocalQuotient : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReciprocalQuotient, GivesTheBitsOfTheDivision) { expectBitsOfTheDivision(GetParam(), "default mode"); }

TEST_P(ReciprocalQuotient, GivesTheBitsOfTheDivisionWithFlushToZero) {
    const FlushToZeroScope flushToZero;
    expectBitsOfTheDivision(GetParam(), "flush-to-zero");
}

INSTANTIATE_TEST_SUITE_P(Stages, ReciprocalQuotient, ::testing::ValuesIn(kRates), rateName);

// Divisors the argument does not cover make every quotient a division.
struct OutsideCase {
    const char* name;
    double d;
};

void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

class ReciprocalOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(ReciprocalOutside, DividesEverything) {
    const double d = GetParam().d;
    const double least = reciprocalLeastFor({1.0, d, 2.0});
    EXPECT_EQ(least, std::numeric_limits<double>::infinity());
    const double y = 1.0 / d;
    for (const double x : {1.0, -3.0, 0x1p-800, 12345.678, -0.0}) {
        const double expected = x / d;
        const double got = quotientByReciprocal(x, d, y, least);
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(got)
                                         : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected))
            << GetParam().name << ": " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Divisors, ReciprocalOutside,
                         ::testing::Values(OutsideCase{"Zero", 0.0}, OutsideCase{"Negative", -1.0},
                                           OutsideCase{"JustBelow", std::nextafter(0x1p-60, 0.0)},
                                           OutsideCase{"JustAbove", std::nextafter(0x1p60, 0x1p61)},
                                           OutsideCase{"Subnormal", std::numeric_limits<double>::denorm_min()},
                                           OutsideCase{"Infinite", std::numeric_limits<double>::infinity()},
                                           OutsideCase{"NaN", std::numeric_limits<double>::quiet_NaN()}),
                         [](const ::testing::TestParamInfo<OutsideCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReciprocalLeast, HoldsAtTheEndsOfTheDivisorRange) {
    EXPECT_EQ(reciprocalLeastFor({0x1p-60, 0x1p60, 1.0}), kReciprocalLeast);
}

} // namespace
} // namespace fernwick::test
