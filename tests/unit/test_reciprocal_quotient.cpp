// The one-stage step's quotients by a per-rate divisor, taken by reciprocal
// (quotientByReciprocal): the bits of the division for every divisor of both
// stages at the usual rates and for divisors of any rate, over numerators
// from the whole range the reciprocal serves, at its ends and beyond, and
// next to midpoints, in the default mode and with flush-to-zero as run sets
// it. The same for the grid position found without a division
// (quotientByShortDivisor).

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
#include "numerics/exact_quotient.h"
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
    double yLow;
};

// The three divisors the step's build gives it, each with its reciprocal: on
// 64-bit Arm the ones the build stored, elsewhere (where the step divides) as
// the build would form them.
std::vector<Divisor> divisorsOf(const TriodeStep& s) {
#if defined(__aarch64__)
    return {{"conducting resistance", s.conductingResistance, s.inverseConductingResistance,
             s.inverseConductingResistanceLow},
            {"blocked resistance", s.blockedResistance, s.inverseBlockedResistance, s.inverseBlockedResistanceLow},
            {"cathode denominator", s.cathodeDenominator, s.inverseCathodeDenominator, s.inverseCathodeDenominatorLow}};
#else
    const auto formed = [](const char* name, double d) { return Divisor{name, d, 1.0 / d, reciprocalLow(d, 1.0 / d)}; };
    return {formed("conducting resistance", s.conductingResistance), formed("blocked resistance", s.blockedResistance),
            formed("cathode denominator", s.cathodeDenominator)};
#endif
}

// The least numerator the step's quotients take by reciprocal.
double leastOf(const TriodeStep& s) {
#if defined(__aarch64__)
    return s.reciprocalLeast;
#else
    return reciprocalLeastFor({s.conductingResistance, s.blockedResistance, s.cathodeDenominator});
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

// Numerators whose quotient by d lies next to a midpoint between two
// doubles, a few 2^-54 ulps from it: where the estimate before the correction
// rounds either way, so that only an exact remainder and its correction give
// the division's bits. With d = D 2^s, D odd, a numerator X 2^e (X of 53 bits)
// divides to ((2Q + 1) + rho / D) 2^(e - s - j) when X 2^j = (2Q + 1) D + rho;
// with 2Q + 1 of 54 bits, (2Q + 1) 2^(e - s - j) is a midpoint, rho / (2 D)
// ulps away. X is then rho 2^-j modulo D.
std::vector<double> nextToMidpoints(double d) {
    std::vector<double> xs;
    const std::uint64_t odd = oddPart(d);
    if (odd == 1)
        return xs; // a power of two divides exactly
    using Wide = unsigned __int128;
    const Wide modulus = odd;
    const Wide half = (modulus + 1) / 2; // 2^-1 modulo D
    Wide inversePower = 1;               // 2^-j modulo D
    for (int j = 0; j < 110; ++j, inversePower = inversePower * half % modulus) {
        for (std::int64_t rho = -256; rho <= 256; ++rho) {
            if (rho == 0)
                continue;
            const Wide residue = static_cast<Wide>(rho < 0 ? modulus - static_cast<Wide>(-rho) % modulus
                                                           : static_cast<Wide>(rho) % modulus);
            // The least X of 53 bits that gives a 2Q + 1 of 54 bits, and a
            // few after it.
            const Wide first = residue * inversePower % modulus;
            Wide least = (((Wide{1} << 53) * modulus) >> j) + 1;
            if (least < (Wide{1} << 52))
                least = Wide{1} << 52;
            Wide x = first;
            if (x < least)
                x += ((least - x) + modulus - 1) / modulus * modulus;
            for (int taken = 0; taken < 16 && x < (Wide{1} << 53); ++taken, x += modulus) {
                const Wide shifted = x << j;
                const Wide product = rho < 0 ? shifted + static_cast<Wide>(-rho) : shifted - static_cast<Wide>(rho);
                if (product % modulus != 0)
                    continue;
                const Wide middle = product / modulus; // 2Q + 1
                if (middle % 2 == 0 || middle <= (Wide{1} << 53) || middle >= (Wide{1} << 54))
                    continue;
                const double numerator = static_cast<double>(static_cast<std::uint64_t>(x));
                for (const int e : {-850, -52, 0, 52, 820}) {
                    xs.push_back(std::ldexp(numerator, e));
                    xs.push_back(-std::ldexp(numerator, e));
                }
                if (xs.size() >= 4000)
                    return xs;
            }
        }
    }
    return xs;
}

// The quotients by divisor.d, by reciprocal, of the usual numerators and of
// those next to midpoints against the division, bit for bit (a NaN against a
// NaN), in the mode the caller set.
void expectBitsOfTheDivision(const Divisor& divisor, double least, std::uint64_t seed, const char* mode) {
    std::vector<double> xs = numeratorsFor(divisor.d, seed);
    const std::vector<double> hard = nextToMidpoints(divisor.d);
    EXPECT_GE(hard.size(), 100u) << divisor.name << " " << divisor.d << ": too few numerators next to midpoints";
    xs.insert(xs.end(), hard.begin(), hard.end());
    std::size_t failures = 0;
    for (const double x : xs) {
        const double expected = x / divisor.d;
        const double got = quotientByReciprocal(x, divisor.d, divisor.y, divisor.yLow, least);
        const bool same = std::isnan(expected)
                              ? std::isnan(got)
                              : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected);
        if (!same && ++failures <= 5) {
            ADD_FAILURE() << mode << ", " << divisor.name << " " << divisor.d << ": " << x << " gave " << got
                          << ", not " << expected;
        }
    }
    EXPECT_EQ(failures, 0u) << mode << ", " << divisor.name << " " << divisor.d;
}

// Every divisor of a stage built for the case's rate, with the reciprocal
// and low part its build stored.
void expectBitsOfTheDivision(const RateCase& c, const char* mode) {
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    const TriodeStep& s = stage->step;
    ASSERT_EQ(leastOf(s), kReciprocalLeast) << "a divisor lies outside the range the argument covers";
    std::uint64_t seed = 1;
    for (const Divisor& divisor : divisorsOf(s)) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(divisor.y), std::bit_cast<std::uint64_t>(1.0 / divisor.d))
            << divisor.name;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(divisor.yLow),
                  std::bit_cast<std::uint64_t>(reciprocalLow(divisor.d, divisor.y)))
            << divisor.name;
        expectBitsOfTheDivision(divisor, leastOf(s), seed++, mode);
    }
}

// A host may run at any rate, and each rate gives its own divisors: random
// significands across the range the argument covers, where most divisors'
// numerators next to midpoints are truly hard (a divisor of a few
// significant bits, like the grid spacing, has none).
void expectBitsForAnyDivisor(const char* mode) {
    std::mt19937_64 random(2026);
    std::uniform_int_distribution<int> exponent(-60, 59);
    for (int i = 0; i < 24; ++i) {
        const double significand = std::bit_cast<double>((random() & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
        const double d = std::ldexp(significand, exponent(random));
        const Divisor divisor{"divisor", d, 1.0 / d, reciprocalLow(d, 1.0 / d)};
        expectBitsOfTheDivision(divisor, reciprocalLeastFor({d}), 100 + static_cast<std::uint64_t>(i), mode);
    }
}

class ReciprocalQuotient : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReciprocalQuotient, GivesTheBitsOfTheDivision) { expectBitsOfTheDivision(GetParam(), "default mode"); }

TEST_P(ReciprocalQuotient, GivesTheBitsOfTheDivisionWithFlushToZero) {
    const FlushToZeroScope flushToZero;
    expectBitsOfTheDivision(GetParam(), "flush-to-zero");
}

TEST(ReciprocalQuotientAnyRate, GivesTheBitsOfTheDivision) { expectBitsForAnyDivisor("default mode"); }

TEST(ReciprocalQuotientAnyRate, GivesTheBitsOfTheDivisionWithFlushToZero) {
    const FlushToZeroScope flushToZero;
    expectBitsForAnyDivisor("flush-to-zero");
}

INSTANTIATE_TEST_SUITE_P(Stages, ReciprocalQuotient, ::testing::ValuesIn(kRates), rateName);

// Numerators whose quotient by d lies as close to a midpoint between two
// doubles as any can: X 2^j = (2Q + 1) D + rho with |rho| at most reach, for
// every j that gives a 53-bit X and a 54-bit 2Q + 1, and every such X (X
// runs over D's residue rho 2^-j in steps of D), at a few exponents and
// both signs. With D of 53 bits only the few with |rho| of 1 to 4 lie
// within the 2^-105 |z| by which the estimate before the correction may
// miss, and whether the estimate misses on any of them depends on the
// divisor: for the stages' divisors at 44.1, 48 and 96 kHz it misses on
// none, so only other rates show a correction that is not made.
std::vector<double> closestToMidpoints(double d, std::int64_t reach) {
    std::vector<double> xs;
    const std::uint64_t odd = oddPart(d);
    if (odd == 1)
        return xs;
    using Wide = unsigned __int128;
    const Wide modulus = odd;
    const Wide half = (modulus + 1) / 2; // 2^-1 modulo D
    const Wide top = Wide{1} << 53;      // X below it
    Wide inversePower = 1;               // 2^-j modulo D
    for (int j = 0; j <= 53 + 64; ++j, inversePower = inversePower * half % modulus) {
        // 2Q + 1 >= 2^53 asks X >= 2^53 D / 2^j, and a 53-bit X at least 2^52.
        Wide least = Wide{1} << 52;
        const Wide needed = j < 106 ? (Wide{odd} << 53) >> j : 0;
        if (needed > least)
            least = needed;
        if (least >= top)
            continue;
        for (std::int64_t rho = -reach; rho <= reach; ++rho) {
            if (rho == 0)
                continue;
            const Wide magnitude = static_cast<Wide>(rho < 0 ? -rho : rho) % modulus;
            const Wide residue = rho < 0 ? (modulus - magnitude) % modulus : magnitude;
            Wide x = residue * inversePower % modulus;
            if (x < least)
                x += (least - x + modulus - 1) / modulus * modulus;
            for (; x < top; x += modulus) {
                const Wide shifted = x << j;
                const Wide product = rho < 0 ? shifted + static_cast<Wide>(-rho) : shifted - static_cast<Wide>(rho);
                const Wide middle = product / modulus; // 2Q + 1
                if (product % modulus != 0 || middle % 2 == 0 || middle < top || middle >= (top << 1))
                    continue;
                const double numerator = static_cast<double>(static_cast<std::uint64_t>(x));
                for (const int e : {-850, -52, 0, 52, 820}) {
                    xs.push_back(std::ldexp(numerator, e));
                    xs.push_back(-std::ldexp(numerator, e));
                }
            }
        }
    }
    return xs;
}

// The divisors of a stage's steps at a rate, formed from its components as
// the stage's build forms them: the input network's resistance while the
// grid conducts (T / C plus the series resistor) and while it is blocked
// (that plus the grid leak), and the cathode node's 1 + T / (Ck Rk).
std::vector<double> stageDivisors(const TriodeStageConfig& config, float rate) {
    const double fs = static_cast<double>(rate);
    const double conducting = 1.0 / (fs * config.couplingCapacitor) + config.seriesResistor;
    return {conducting, conducting + config.gridLeakResistor,
            1.0 + (1.0 / fs) / (config.cathodeCapacitor * config.cathodeResistor)};
}

// Every divisor of both stages at the rates hosts use, on the numerators
// closest to midpoints: the quotient by reciprocal is the division's to the
// bit, in the default mode and with flush-to-zero. Returned without its
// correction, the estimate misses on one numerator's significand for the
// second stage's blocked resistance at 88.2 kHz and one for the first
// stage's at 192 kHz, at every exponent and sign: 20 of the 12,530.
void expectClosestQuotients(const char* mode) {
    std::size_t checked = 0;
    std::size_t failures = 0;
    for (const float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
            const std::vector<double> divisors = stageDivisors(*config, rate);
            const double least = reciprocalLeastFor({divisors[0], divisors[1], divisors[2]});
            ASSERT_EQ(least, kReciprocalLeast) << rate;
            for (const double d : divisors) {
                const double y = 1.0 / d;
                const double yLow = reciprocalLow(d, y);
                const std::vector<double> xs = closestToMidpoints(d, 16);
                EXPECT_GE(xs.size(), 20u) << "divisor " << d << " at " << rate << " Hz";
                for (const double x : xs) {
                    ++checked;
                    const double expected = x / d;
                    const double got = quotientByReciprocal(x, d, y, yLow, least);
                    if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected) &&
                        ++failures <= 5) {
                        ADD_FAILURE() << mode << ", divisor " << d << " at " << rate << " Hz: " << x << " gave " << got
                                      << ", not " << expected;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0u) << mode << ", of " << checked;
}

TEST(ReciprocalQuotientClosestToMidpoints, GivesTheBitsOfTheDivision) { expectClosestQuotients("default mode"); }

TEST(ReciprocalQuotientClosestToMidpoints, GivesTheBitsOfTheDivisionWithFlushToZero) {
    const FlushToZeroScope flushToZero;
    expectClosestQuotients("flush-to-zero");
}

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
    const double yLow = reciprocalLow(d, y);
    for (const double x : {1.0, -3.0, 0x1p-800, 12345.678, -0.0}) {
        const double expected = x / d;
        const double got = quotientByReciprocal(x, d, y, yLow, least);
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

// The position in the grid without a division (quotientByShortDivisor): the
// bits of the division by both stages' grid spacings and by divisors of
// every short odd part, over the numerators it serves, one lane and two.
void expectShortQuotients(double d, std::uint64_t seed, const char* mode) {
    const double y = 1.0 / d;
    const double yLow = reciprocalLow(d, y);
    ASSERT_TRUE(shortDivisorServes(d, yLow)) << d;
    std::vector<double> xs;
    for (const double x : numeratorsFor(d, seed))
        if (std::fabs(x) >= kReciprocalLeast && std::fabs(x) <= kReciprocalMost)
            xs.push_back(x);
    const std::vector<double> hard = nextToMidpoints(d);
    xs.insert(xs.end(), hard.begin(), hard.end());
    std::size_t failures = 0;
    for (const double x : xs) {
        const double expected = x / d;
        const double got = quotientByShortDivisor(x, y, yLow);
        const Double2 lanes = quotientByShortDivisor(Double2{x, -x}, Double2{y, y}, Double2{yLow, yLow});
        const bool same = std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected) &&
                          std::bit_cast<std::uint64_t>(lanes[0]) == std::bit_cast<std::uint64_t>(expected) &&
                          std::bit_cast<std::uint64_t>(lanes[1]) == std::bit_cast<std::uint64_t>(-expected);
        if (!same && ++failures <= 5)
            ADD_FAILURE() << mode << ", divisor " << d << ": " << x << " gave " << got << ", not " << expected;
    }
    EXPECT_EQ(failures, 0u) << mode << ", divisor " << d;
}

void expectShortQuotientsForAll(const char* mode) {
    std::uint64_t seed = 300;
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
        BuiltStage stage(*config);
        ASSERT_TRUE(stage.built);
        expectShortQuotients(stage->plateVoltageTable.step, seed++, mode);
    }
    // An odd part of each length up to 40 bits, its exponent at random.
    std::mt19937_64 random(7);
    for (int bits = 1; bits <= 40; ++bits) {
        const std::uint64_t odd =
            (std::uint64_t{1} << (bits - 1)) | (random() & ((std::uint64_t{1} << (bits - 1)) - 1)) | 1;
        std::uniform_int_distribution<int> exponent(-60, 59 - bits);
        expectShortQuotients(std::ldexp(static_cast<double>(odd), exponent(random)), seed++, mode);
    }
}

TEST(ShortDivisor, GivesTheBitsOfTheDivision) { expectShortQuotientsForAll("default mode"); }

TEST(ShortDivisor, GivesTheBitsOfTheDivisionWithFlushToZero) {
    const FlushToZeroScope flushToZero;
    expectShortQuotientsForAll("flush-to-zero");
}

// Which divisors the argument covers: an odd part of at most 40 bits, in
// [2^-60, 2^60].
TEST(ShortDivisor, ServesOnlyShortDivisorsInRange) {
    const struct {
        const char* name;
        double d;
        bool served;
    } cases[] = {
        {"grid of 20 V", 20.0 * 0x1p-11, true},
        {"3/256", 3.0 / 256.0, true},
        {"power of two", 1.0, true},
        {"least", 0x1p-60, true},
        {"most", 0x1p60, true},
        {"odd part of 40 bits", std::ldexp(static_cast<double>((std::uint64_t{1} << 40) - 1), -30), true},
        {"odd part of 41 bits", std::ldexp(static_cast<double>((std::uint64_t{1} << 40) + 1), -30), false},
        {"0.01", 0.01, false},
        {"below the range", 0x1p-61, false},
        {"above the range", 0x1p61, false},
        {"negative", -20.0 * 0x1p-11, false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        const double y = 1.0 / c.d;
        EXPECT_EQ(shortDivisorServes(c.d, reciprocalLow(c.d, y)), c.served) << c.name;
    }
}

TEST(ReciprocalLeast, HoldsAtTheEndsOfTheDivisorRange) {
    EXPECT_EQ(reciprocalLeastFor({0x1p-60, 0x1p60, 1.0}), kReciprocalLeast);
}

} // namespace
} // namespace fernwick::test
