// The tone stack's two digital sections: the split at the lowest real pole,
// the bilinear images, the clamp, and how closely the pair follows the
// network's analog response.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <ostream>

#include <gtest/gtest.h>

#include "engine/pot_taper.h"
#include "models/tone_stack.h"
#include "tests/support/printed_value.h"
#include "tests/unit/tone_stack_fixture.h"

namespace fernwick::test {
namespace {

using Complex = std::complex<double>;

ToneStack makeToneStack(double sourceResistance, double loadResistance) {
    ToneStack stack;
    stack.components.sourceResistance = sourceResistance;
    stack.components.loadResistance = loadResistance;
    return stack;
}

ToneStack stageIntoVolumePot() { return makeToneStack(kStageOutputResistance, kVolumePot); }

// Knob settings 0 to 10 through the pots' audio taper, as the engine sets them.
void setKnobs(ToneStack& stack, float bass, float mid, float treble) {
    stack.bassPosition = potTaper(bass * 0.1f);
    stack.midPosition = potTaper(mid * 0.1f);
    stack.treblePosition = potTaper(treble * 0.1f);
}

struct SectionCase {
    const char* name;
    double sourceResistance;
    double loadResistance;
    float bass, mid, treble; // knobs
    double sampleRate;
    const char* root;
    int steps;
    const char* first[2];  // b0 (= -b1), a1; b2 and a2 are 0
    const char* second[5]; // b0, b1, b2, a1, a2
};

void PrintTo(const SectionCase& reference, std::ostream* out) { *out << reference.name; }

class ToneStackSections : public ::testing::TestWithParam<SectionCase> {};

void expectPrinted(float value, const char* printed, const char* what) {
    const PrintedValue expected(printed);
    EXPECT_NEAR(value, expected.value, expected.floatTolerance()) << what << ", printed " << printed;
}

// The network at chosen knobs and source and load resistances: the root
// Newton's method reaches and its step count, and both sections'
// coefficients, designed for the case's rate.
TEST_P(ToneStackSections, ReproduceTheReferenceDesign) {
    const SectionCase& reference = GetParam();
    ToneStack stack = makeToneStack(reference.sourceResistance, reference.loadResistance);
    setKnobs(stack, reference.bass, reference.mid, reference.treble);

    const RealPole pole =
        findRealPole(computeAnalog(stack.components, stack.treblePosition, stack.midPosition, stack.bassPosition));
    const PrintedValue root(reference.root);
    EXPECT_NEAR(pole.root, root.value, root.halfUnit);
    EXPECT_EQ(pole.steps, reference.steps);

    stack.sampleRate = reference.sampleRate;
    stack.update(); // without a ramp length, the design is in force at once
    const BiquadCoefficients& first = stack.firstSection.current;
    if (reference.first[0] != nullptr) {
        expectPrinted(first.b0, reference.first[0], "first b0");
        expectPrinted(first.a1, reference.first[1], "first a1");
    }
    // Whatever the positions, the first section is s / (s - x): a zero at DC.
    EXPECT_EQ(first.b1, -first.b0);
    EXPECT_EQ(first.b2, 0.0f);
    EXPECT_EQ(first.a2, 0.0f);

    const BiquadCoefficients& second = stack.secondSection.current;
    const float values[5] = {second.b0, second.b1, second.b2, second.a1, second.a2};
    const char* names[5] = {"second b0", "second b1", "second b2", "second a1", "second a2"};
    for (int k = 0; k < 5; ++k)
        expectPrinted(values[k], reference.second[k], names[k]);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, ToneStackSections,
    ::testing::Values(SectionCase{"IdealSourceOpenLoad48k",
                                  0.0,
                                  kOpenLoad,
                                  5,
                                  5,
                                  5,
                                  48000.0,
                                  "-57.749203",
                                  5,
                                  {"0.99939883", "-0.9987976"},
                                  {"0.10082319", "-0.18985422", "0.090324387", "-1.6913116", "0.69759911"}},
                      SectionCase{"StageIntoVolumePot48k",
                                  kStageOutputResistance,
                                  kVolumePot,
                                  5,
                                  5,
                                  5,
                                  48000.0,
                                  "-45.76606",
                                  5,
                                  {"0.9995235", "-0.9990470"},
                                  {"0.06940770", "-0.1306976", "0.06218022", "-1.712880", "0.7186690"}},
                      SectionCase{"StageIntoVolumePot44k1",
                                  kStageOutputResistance,
                                  kVolumePot,
                                  5,
                                  5,
                                  5,
                                  44100.0,
                                  "-45.76606",
                                  5,
                                  {"0.9994814", "-0.9989628"},
                                  {"0.06889296", "-0.1289764", "0.06112502", "-1.690859", "0.6976317"}},
                      // Second order: one pole has gone to infinity, its image sits on -1
                      // and is held at -0.99999; the other image is 0.7403792.
                      SectionCase{"BassOffMidFullTrebleOff48k",
                                  kStageOutputResistance,
                                  kVolumePot,
                                  0,
                                  10,
                                  0,
                                  48000.0,
                                  "-48.0505047",
                                  4,
                                  {nullptr, nullptr},
                                  {"0.08535124", "0.01818743", "-0.06716380", "0.2596108", "-0.7403718"}}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return info.param.name; });

// Every knob setting in steps of one: Newton's method from 0 settles in 4 or 5
// steps on the pole nearest 0 (the denominator, positive at 0, stays positive
// all the way from 0 down to it).
TEST(ToneStack, NewtonFindsTheLowestPoleQuickly) {
    const ToneStack stack = stageIntoVolumePot();
    for (int bass = 0; bass <= 10; ++bass)
        for (int mid = 0; mid <= 10; ++mid)
            for (int treble = 0; treble <= 10; ++treble) {
                ToneStack knobs = stack;
                setKnobs(knobs, bass, mid, treble);
                const AnalogCoefficients a =
                    computeAnalog(knobs.components, knobs.treblePosition, knobs.midPosition, knobs.bassPosition);
                const RealPole pole = findRealPole(a);
                SCOPED_TRACE(testing::Message() << "bass " << bass << ", mid " << mid << ", treble " << treble);
                EXPECT_GE(pole.steps, 4);
                EXPECT_LE(pole.steps, 5);
                auto P = [&](double s) { return 1.0 + s * (a.den1 + s * (a.den2 + s * a.den3)); };
                const double x = pole.root;
                EXPECT_LT(x, 0.0);
                EXPECT_NEAR(P(x), 0.0, 1e-12);
                for (int k = 0; k < 1000; ++k)
                    ASSERT_GT(P(x * (k / 1000.0)), 0.0) << "a root between " << x << " and 0";
            }
}

// |H| of the two digital sections in series at a digital frequency, from the
// section's target coefficients.
double digitalMagnitude(const ToneStack& stack, double hertz) {
    const Complex z = std::polar(1.0, 2.0 * std::numbers::pi * hertz / stack.sampleRate);
    auto section = [&](const BiquadCoefficients& c) {
        const Complex zi = 1.0 / z;
        return (double(c.b0) + zi * (double(c.b1) + zi * double(c.b2))) /
               (1.0 + zi * (double(c.a1) + zi * double(c.a2)));
    };
    return std::abs(section(stack.firstSection.target) * section(stack.secondSection.target));
}

// |H(s)| of the network at the analog frequency that the bilinear transform at
// the stack's rate puts at the given digital one.
double analogMagnitude(const ToneStack& stack, double hertz) {
    const double c = 2.0 * stack.sampleRate;
    const Complex s(0.0, c * std::tan(std::numbers::pi * hertz / stack.sampleRate));
    const AnalogCoefficients a =
        computeAnalog(stack.components, stack.treblePosition, stack.midPosition, stack.bassPosition);
    return std::abs(s * (a.num1 + s * (a.num2 + s * a.num3)) / (1.0 + s * (a.den1 + s * (a.den2 + s * a.den3))));
}

struct MatchCase {
    double sampleRate;
    double toleranceDb;
};

void PrintTo(const MatchCase& match, std::ostream* out) { *out << match.sampleRate << " Hz"; }

class ToneStackResponse : public ::testing::TestWithParam<MatchCase> {};

// Over the knobs in steps of one (but for bass 0 with mid 10, where the clamp
// acts), the sections follow the network from 20 Hz to 20 kHz. At 96 kHz the
// single-precision rounding of the targets costs up to about 0.03 dB at the
// mid notch.
TEST_P(ToneStackResponse, FollowsTheNetwork) {
    const MatchCase& match = GetParam();
    ToneStack stack = stageIntoVolumePot();
    stack.sampleRate = match.sampleRate;
    double worst = 0.0;
    for (int bass = 0; bass <= 10; ++bass)
        for (int mid = 0; mid <= 10; ++mid)
            for (int treble = 0; treble <= 10; ++treble) {
                if (bass == 0 && mid == 10)
                    continue;
                setKnobs(stack, bass, mid, treble);
                stack.update();
                for (double hertz = 20.0; hertz <= 20000.0; hertz *= std::pow(2.0, 1.0 / 24.0)) {
                    const double error =
                        std::fabs(20.0 * std::log10(digitalMagnitude(stack, hertz) / analogMagnitude(stack, hertz)));
                    worst = std::max(worst, error);
                    ASSERT_LT(error, match.toleranceDb)
                        << "bass " << bass << ", mid " << mid << ", treble " << treble << ", " << hertz << " Hz";
                }
            }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.4g", worst);
    RecordProperty("worstErrorDb", figure);
}

INSTANTIATE_TEST_SUITE_P(Rates, ToneStackResponse,
                         ::testing::Values(MatchCase{44100.0, 0.01}, MatchCase{48000.0, 0.01},
                                           MatchCase{96000.0, 0.03}));

} // namespace
} // namespace fernwick::test
