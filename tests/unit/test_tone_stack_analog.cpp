// The tone stack's closed-form transfer function against the network it
// describes: a nodal analysis of the circuit at many frequencies, and the
// reference coefficients of the built-in components.

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "models/tone_stack_analog.h"
#include "tests/support/nodal_network.h"
#include "tests/support/printed_value.h"
#include "tests/unit/tone_stack_fixture.h"

namespace fernwick::test {
namespace {

using Complex = std::complex<double>;

// Out / source voltage by nodal analysis of the network, element by element.
Complex nodalResponse(const ToneStackComponents& c, double t, double m, double l, Complex s) {
    enum Node { kGround, kSource, kIn, kTop, kOut, kLow, kSlope, kMidTop, kMidWiper, kNodeCount };
    NodalNetwork network(kNodeCount);
    network.voltageSource(kSource, kGround, 1.0);
    network.resistor(kSource, kIn, c.sourceResistance);
    network.capacitor(kIn, kTop, c.trebleCapacitance);
    network.resistor(kTop, kOut, (1.0 - t) * c.treblePotResistance);
    network.resistor(kOut, kLow, t * c.treblePotResistance);
    network.resistor(kIn, kSlope, c.slopeResistance);
    network.capacitor(kSlope, kLow, c.bassCapacitance);
    network.resistor(kLow, kMidTop, l * c.bassPotResistance);
    network.resistor(kMidTop, kMidWiper, (1.0 - m) * c.midPotResistance);
    network.resistor(kMidWiper, kGround, m * c.midPotResistance);
    network.capacitor(kSlope, kMidWiper, c.midCapacitance);
    network.resistor(kOut, kGround, c.loadResistance);
    return network.solve(s)[kOut];
}

Complex closedFormResponse(const AnalogCoefficients& a, Complex s) {
    const Complex numerator = s * (a.num1 + s * (a.num2 + s * a.num3));
    const Complex denominator = 1.0 + s * (a.den1 + s * (a.den2 + s * a.den3));
    return numerator / denominator;
}

// Random pot positions (the ends of each track included), source resistances
// from an ideal source up, finite loads and an open one, and component values
// away from the built-in ones, so that a wrong product in any coefficient
// shows whatever the components are.
TEST(ToneStackAnalog, MatchesNodalAnalysisOfTheNetwork) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto position = [&]() {
        const double u = unit(random);
        return u < 0.1 ? 0.0 : u > 0.9 ? 1.0 : unit(random);
    };
    auto spread = [&](double nominal) { return nominal * std::exp(2.0 * (unit(random) - 0.5) * std::log(10.0)); };
    double worst = 0.0;
    for (int trial = 0; trial < 400; ++trial) {
        ToneStackComponents components;
        if (trial % 2 == 1) {
            components.treblePotResistance = spread(components.treblePotResistance);
            components.bassPotResistance = spread(components.bassPotResistance);
            components.midPotResistance = spread(components.midPotResistance);
            components.slopeResistance = spread(components.slopeResistance);
            components.trebleCapacitance = spread(components.trebleCapacitance);
            components.bassCapacitance = spread(components.bassCapacitance);
            components.midCapacitance = spread(components.midCapacitance);
        }
        // An ideal source a quarter of the time, an open load half the time.
        components.sourceResistance = unit(random) < 0.25 ? 0.0 : 100000.0 * unit(random);
        components.loadResistance = unit(random) < 0.5 ? kOpenLoad : 10000.0 + 2000000.0 * unit(random);
        const double t = position(), m = position(), l = position();
        const AnalogCoefficients analog = computeAnalog(components, t, m, l);
        for (double hertz = 1.0; hertz < 200000.0; hertz *= 1.25) {
            const Complex s(0.0, 2.0 * std::numbers::pi * hertz);
            const Complex expected = nodalResponse(components, t, m, l, s);
            const double error = std::abs(closedFormResponse(analog, s) - expected) / std::abs(expected);
            worst = std::max(worst, error);
            ASSERT_LT(error, 1e-9) << "trial " << trial << ", t " << t << ", m " << m << ", l " << l << ", Rs "
                                   << components.sourceResistance << ", RL " << components.loadResistance << ", "
                                   << hertz << " Hz";
        }
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", worst);
    RecordProperty("worstRelativeError", figure);
}

struct AnalogCase {
    const char* name;
    double sourceResistance;
    double loadResistance;
    const char* expected[6]; // num1, num2, num3, den1, den2, den3
};

void PrintTo(const AnalogCase& reference, std::ostream* out) { *out << reference.name; }

class ToneStackReference : public ::testing::TestWithParam<AnalogCase> {};

// The built-in components with all three pots at the taper of knob 5 (0.1).
TEST_P(ToneStackReference, CoefficientsAtMidTravel) {
    const AnalogCase& reference = GetParam();
    ToneStackComponents components;
    components.sourceResistance = reference.sourceResistance;
    components.loadResistance = reference.loadResistance;
    const AnalogCoefficients a = computeAnalog(components, 0.1, 0.1, 0.1);
    const double values[6] = {a.num1, a.num2, a.num3, a.den1, a.den2, a.den3};
    for (int k = 0; k < 6; ++k) {
        const PrintedValue expected(reference.expected[k]);
        EXPECT_NEAR(values[k], expected.value, expected.halfUnit) << "coefficient " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, ToneStackReference,
                         ::testing::Values(AnalogCase{"IdealSourceOpenLoad",
                                                      0.0,
                                                      kOpenLoad,
                                                      {"0.003562", "6.02387e-7", "1.138575e-10", "0.01831825",
                                                       "1.7409262e-5", "1.0127325e-9"}},
                                           AnalogCase{"StageIntoVolumePot",
                                                      kStageOutputResistance,
                                                      kVolumePot,
                                                      {"0.0033603774", "5.6828962e-7", "1.0741274e-10", "0.022862634",
                                                       "2.218509e-5", "1.4053086e-9"}}),
                         [](const ::testing::TestParamInfo<AnalogCase>& info) { return info.param.name; });

// Bass 0 with mid 1 puts the mid wiper on the bass pot's far end: the mid
// capacitor's branch loses its resistance and the network drops to second
// order. Treble and mid 0 leave it third order but cancel the s^3 zero.
TEST(ToneStackAnalog, DegenerateCornersOfTheKnobs) {
    ToneStackComponents components;
    components.sourceResistance = kStageOutputResistance;
    components.loadResistance = kVolumePot;
    for (double other : {0.0, 0.3, 1.0}) {
        const AnalogCoefficients secondOrder = computeAnalog(components, other, 1.0, 0.0);
        EXPECT_EQ(secondOrder.num3, 0.0);
        EXPECT_EQ(secondOrder.den3, 0.0);
        EXPECT_GT(secondOrder.den2, 0.0);
        const AnalogCoefficients noCubicZero = computeAnalog(components, 0.0, 0.0, other);
        EXPECT_EQ(noCubicZero.num3, 0.0);
        EXPECT_GT(noCubicZero.den3, 0.0);
    }
}

} // namespace
} // namespace fernwick::test
