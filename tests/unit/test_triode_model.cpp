// The triode's current law, the bracketing solver and the operating points it
// finds for both built-in stages.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/triode_model.h"

namespace fernwick::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The zero-bias current with the whole supply on the plate, to double
// precision (a few units in the last place for the maths library).
TEST(KorenPlateCurrent, ZeroBiasAtTheSupplyVoltage) {
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig})
        EXPECT_NEAR(korenPlateCurrent(*config, 410.0, 0.0), 0.013610445866682393, 1e-15 * 0.0136);
}

// No plate voltage, no current, whatever the grid does; and a grid so far
// negative that the exponential underflows gives no current either.
TEST(KorenPlateCurrent, NoCurrentWithoutPlateVoltageOrPastCutOff) {
    for (double vpk : {0.0, -0.0, -1e-300, -5.0, -410.0, -kInf})
        for (double vgk : {-50.0, 0.0, 2.0, 60.0})
            EXPECT_EQ(korenPlateCurrent(kFirstStageConfig, vpk, vgk), 0.0) << vpk << " V, " << vgk << " V";
    EXPECT_EQ(korenPlateCurrent(kFirstStageConfig, 300.0, -1e4), 0.0);
}

// Across the exponent 40, where ln(1 + e^a) is replaced by a, the current
// rises smoothly: neighbouring grid voltages differ by about 4e-8 of the
// current, with no step in between.
TEST(KorenPlateCurrent, SmoothAcrossTheExponentThreshold) {
    // a = kp (1/mu + vgk / sqrt(kvb + vpk²)) = 40 at vpk = 100 V for this vgk.
    const double threshold = (40.0 / 600.0 - 0.01) * std::sqrt(300.0 + 100.0 * 100.0);
    double previous = korenPlateCurrent(kFirstStageConfig, 100.0, threshold - 1e-4);
    for (int i = 1; i <= 1000; ++i) {
        const double current = korenPlateCurrent(kFirstStageConfig, 100.0, threshold - 1e-4 + 2e-7 * i);
        ASSERT_GT(current, previous) << i;
        ASSERT_LT(current / previous - 1.0, 1e-7) << i;
        previous = current;
    }
}

// A function that records every point it is evaluated at.
struct Recorded {
    std::function<double(double)> f;
    std::vector<double> points;
    double operator()(double x) {
        points.push_back(x);
        return f(x);
    }
};

struct EndCase {
    const char* name;
    double (*f)(double);
    double lo, hi;
    double result;
    std::vector<double> evaluated;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SolverEnds : public ::testing::TestWithParam<EndCase> {};

// Without a sign change over the bracket the solver returns an end, having
// evaluated only what it needed to know.
TEST_P(SolverEnds, ReturnsAnEndWithoutSearching) {
    const EndCase& c = GetParam();
    Recorded f{c.f, {}};
    EXPECT_EQ(solveBracketed(f, c.lo, c.hi, 1e-12), c.result);
    EXPECT_EQ(f.points, c.evaluated);
}

INSTANTIATE_TEST_SUITE_P(
    Brackets, SolverEnds,
    ::testing::Values(EndCase{"PositiveAtLo", [](double x) { return x - 1.0; }, 2.0, 5.0, 2.0, {2.0}},
                      EndCase{"ZeroAtLo", [](double x) { return x - 2.0; }, 2.0, 5.0, 2.0, {2.0}},
                      EndCase{"NegativeAtHi", [](double x) { return x - 10.0; }, 2.0, 5.0, 5.0, {2.0, 5.0}},
                      EndCase{"ZeroAtHi", [](double x) { return x - 5.0; }, 2.0, 5.0, 5.0, {2.0, 5.0}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

struct RootCase {
    const char* name;
    double (*f)(double);
    double lo, hi;
    double root;
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class SolverRoots : public ::testing::TestWithParam<RootCase> {};

// Plain regula falsi keeps one end for hundreds of steps on a strongly curved
// function (the exponentials here, convex and concave, run out of points far
// from their roots);
// halving the kept end's value closes the bracket in a few dozen at most.
TEST_P(SolverRoots, FindsTheRootInFewSteps) {
    const RootCase& c = GetParam();
    Recorded f{c.f, {}};
    const double x = solveBracketed(f, c.lo, c.hi, 1e-12);
    EXPECT_NEAR(x, c.root, 1e-11);
    EXPECT_LE(f.points.size(), 32u);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, SolverRoots,
    ::testing::Values(
        RootCase{"Cubic", [](double x) { return x * x * x - 2.0; }, 0.0, 2.0, std::cbrt(2.0)},
        RootCase{"TenthPower", [](double x) { return std::pow(x, 10.0) - 0.5; }, 0.0, 1.0, std::pow(0.5, 0.1)},
        RootCase{"Exponential", [](double x) { return std::exp(x) - 3.0; }, -5.0, 5.0, std::log(3.0)},
        RootCase{"ConcaveExponential", [](double x) { return 3.0 - std::exp(-x); }, -5.0, 5.0, -std::log(3.0)},
        RootCase{"Steep", [](double x) { return std::atan(1e6 * (x - 0.3)); }, -1.0, 4.0, 0.3}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

// A tolerance that no double can meet: after the two ends and 200 points the
// result is the middle of the last bracket, at which f is not evaluated.
TEST(Solver, GivesTheMiddleOfTheLastBracketAfter200Points) {
    Recorded f{[](double x) { return x * x - 2.0; }, {}};
    const double x = solveBracketed(f, 0.0, 2.0, 1e-300);
    ASSERT_EQ(f.points.size(), 202u);
    double lo = -kInf;
    double hi = kInf;
    for (double point : f.points) {
        if (point * point - 2.0 < 0.0)
            lo = std::max(lo, point);
        else
            hi = std::min(hi, point);
    }
    EXPECT_EQ(x, (lo + hi) / 2.0);
    EXPECT_NEAR(x, std::sqrt(2.0), 1e-15);
}

struct OperatingPointCase {
    const char* name;
    const TriodeStageConfig* config;
    double plateCurrentMilliamperes;
    double plateVoltage;
    double cathodeVoltage;
};

void PrintTo(const OperatingPointCase& c, std::ostream* os) { *os << c.name; }

class OperatingPoint : public ::testing::TestWithParam<OperatingPointCase> {};

// Each stage's bias to half a unit in the last of the six digits its current
// and voltages are written with.
TEST_P(OperatingPoint, MatchesTheCircuitsBias) {
    const OperatingPointCase& c = GetParam();
    const TriodeOperatingPoint op = solveOperatingPoint(*c.config);
    EXPECT_NEAR(op.plateCurrent * 1e3, c.plateCurrentMilliamperes, 0.000005);
    EXPECT_NEAR(op.plateVoltage, c.plateVoltage, 0.0005);
    EXPECT_NEAR(op.cathodeVoltage, c.cathodeVoltage, 0.000005);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, OperatingPoint,
    ::testing::Values(OperatingPointCase{"First", &kFirstStageConfig, 1.35329, 274.671, 2.02993},
                      OperatingPointCase{"Second", &kSecondStageConfig, 1.29471, 280.529, 2.12332}),
    [](const ::testing::TestParamInfo<OperatingPointCase>& info) { return std::string(info.param.name); });

// The first stage drives the tone stack from its plate: about 46311 Ω of
// plate resistance in parallel with the 100 kΩ plate resistor.
TEST(OutputResistance, FirstStagePlate) {
    const TriodeOperatingPoint op = solveOperatingPoint(kFirstStageConfig);
    const double resistance = outputResistance(kFirstStageConfig, op);
    EXPECT_NEAR(resistance, 31653.0, 0.5);
    EXPECT_NEAR(1.0 / (1.0 / resistance - 1.0 / 100000.0), 46311.0, 0.5);
}

} // namespace
} // namespace fernwick::test
