// The volume pot and its bright capacitor: the pot's ratio and the boost,
// the wiper's cap, the bright path against the divider it models, and the
// gain factors kept between changes of the smoothed gain.

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bright_network.h"
#include "engine/smoothed_parameter.h"
#include "tests/support/printed_value.h"

namespace fernwick::test {
namespace {

using Complex = std::complex<double>;

// Gain knob settings as the setter delivers them (knob x 0.1 in single
// precision), with the pot's and the bright network's values at 48000 Hz,
// each to the digits it is written with.
struct VolumeRow {
    const char* name;
    float gain;
    const char* position;
    const char* volume;
    const char* wiper;
    const char* boost;
    const char* b0; // = -b1
    const char* a1;
};

void PrintTo(const VolumeRow& row, std::ostream* out) { *out << row.name; }

const VolumeRow kVolumeRows[] = {
    {"Gain0", 0.0f, "0.055555556", "0.0034564752", "0.0034564751", "1", "8.463878", "0.516625"},
    {"Gain3", 3.0f * 0.1f, "0.33888888", "0.042921003", "0.042921002", "1", "5.948770", "0.155668"},
    {"Gain5", 5.0f * 0.1f, "0.52777779", "0.11460599", "0.11460599", "1", "3.687624", "-0.162905"},
    {"Gain10", 10.0f * 0.1f, "1.0", "1.0", "0.99", "1", "0.00100882", "0.795210"},
    {"Gain11", 11.0f * 0.1f, "1.0944444", "1", "0.99", "1.5", "0.00100882", "0.795210"},
};

void expectPrinted(double value, const char* printed, const char* what) {
    const PrintedValue expected(printed);
    EXPECT_NEAR(value, expected.value, expected.floatTolerance()) << what << ", printed " << printed;
}

class VolumeTable : public ::testing::TestWithParam<VolumeRow> {};

TEST_P(VolumeTable, ReproducesTheReferenceRow) {
    const VolumeRow& row = GetParam();
    BrightNetwork network;
    network.updateFromGain(row.gain);
    expectPrinted(volumePosition(row.gain), row.position, "knob position");
    expectPrinted(volumeFactor(row.gain), row.volume, "volume factor");
    expectPrinted(static_cast<float>(network.wiperFraction), row.wiper, "wiper fraction");
    expectPrinted(boostFactor(row.gain), row.boost, "boost");
    const BiquadCoefficients& c = network.section.current;
    expectPrinted(c.b0, row.b0, "b0");
    expectPrinted(c.a1, row.a1, "a1");
    EXPECT_EQ(c.b1, -c.b0);
    EXPECT_EQ(c.b2, 0.0f);
    EXPECT_EQ(c.a2, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(GainKnob, VolumeTable, ::testing::ValuesIn(kVolumeRows),
                         [](const ::testing::TestParamInfo<VolumeRow>& info) { return info.param.name; });

// Where the pot's travel ends the boost takes over without a step: both are
// exactly 1 at gain 10, and gain 11 is 1.5 times as loud to one unit in the
// last place. The wiper stops at 0.99 from just below gain 9.9761 on, but the
// pot's ratio is not capped on its way to 1.
TEST(VolumePot, EndOfTravelAndTheWiperCap) {
    EXPECT_EQ(volumeFactor(1.0f), 1.0f);
    EXPECT_EQ(boostFactor(1.0f), 1.0f);
    EXPECT_EQ(boostFactor(0.99999994f), 1.0f);
    EXPECT_EQ(volumeFactor(1.1f), 1.0f);
    EXPECT_LE(std::fabs(boostFactor(1.1f) - 1.5f), std::nextafter(1.5f, 2.0f) - 1.5f);

    struct Setting {
        float gain;
        bool capped;
    };
    for (const Setting setting : {Setting{0.997f, false}, Setting{0.9975f, false}, Setting{0.998f, true},
                                  Setting{1.0f, true}, Setting{1.05f, true}, Setting{1.1f, true}}) {
        BrightNetwork network;
        network.updateFromGain(setting.gain);
        SCOPED_TRACE(testing::Message() << "gain " << setting.gain);
        if (setting.capped) {
            EXPECT_EQ(network.wiperFraction, 0.99);
        } else {
            EXPECT_LT(network.wiperFraction, 0.99);
            EXPECT_GT(network.wiperFraction, 0.98);
        }
        if (setting.gain < 1.0f) {
            EXPECT_NEAR(volumeFactor(setting.gain), network.wiperFraction, setting.capped ? 0.01 : 1e-7);
        }
    }
    EXPECT_GT(volumeFactor(0.998f), 0.99f);
}

// 1 + Hb from the section's coefficients at a digital frequency.
double digitalLift(const BiquadCoefficients& c, double hertz, double rate) {
    const Complex zi = std::polar(1.0, -2.0 * std::numbers::pi * hertz / rate);
    return std::abs(1.0 + (double(c.b0) + zi * double(c.b1)) / (1.0 + zi * double(c.a1)));
}

// The pot as a divider with the bright capacitor across its upper part,
// normalised to its DC ratio, at the analog frequency the bilinear transform
// puts at the digital one. The wiper fraction follows the knob's audio taper
// from the circuit: 17/18 of the travel for gain 0 to 10 above a 1/18 start,
// stopped at 0.99.
double analogLift(float gain, double hertz, double rate) {
    const double position = (17.0 * gain + 1.0) / 18.0;
    const double fraction = std::min(0.99, (std::pow(81.0, position) - 1.0) / 80.0);
    const double track = 1000000.0, source = 25000.0, capacitance = 120e-12;
    const double above = (1.0 - fraction) * track, below = fraction * track;
    const Complex s(0.0, 2.0 * rate * std::tan(std::numbers::pi * hertz / rate));
    const Complex upper = above / (1.0 + s * above * capacitance);
    return std::abs((source + above + below) / (source + below + upper));
}

class BrightLift : public ::testing::TestWithParam<std::tuple<VolumeRow, double>> {};

// Designed for the rate under test, as the engine designs it for the host's:
// the lift follows the divider from 20 Hz to 20 kHz; it is strong in the
// treble at low gain and all but gone at the end of the travel.
TEST_P(BrightLift, FollowsTheDivider) {
    const VolumeRow& row = std::get<0>(GetParam());
    const double rate = std::get<1>(GetParam());
    BrightNetwork network;
    network.sampleRate = rate;
    network.updateFromGain(row.gain); // without a ramp length, in force at once

    const BiquadCoefficients& c = network.section.current;
    for (double hertz = 20.0; hertz <= 20000.0; hertz *= std::pow(2.0, 1.0 / 12.0)) {
        const double digital = 20.0 * std::log10(digitalLift(c, hertz, rate));
        const double analog = 20.0 * std::log10(analogLift(row.gain, hertz, rate));
        ASSERT_NEAR(digital, analog, 1e-3) << hertz << " Hz";
        if (row.gain >= 1.0f) {
            ASSERT_LT(std::fabs(digital), 0.1) << hertz << " Hz";
        }
    }
    if (row.gain == 0.0f) {
        EXPECT_GT(20.0 * std::log10(digitalLift(c, 5000.0, rate)), 10.0);
        EXPECT_LT(20.0 * std::log10(digitalLift(c, 100.0, rate)), 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(GainAndRate, BrightLift,
                         ::testing::Combine(::testing::ValuesIn(kVolumeRows),
                                            ::testing::Values(44100.0, 48000.0, 96000.0)),
                         [](const ::testing::TestParamInfo<std::tuple<VolumeRow, double>>& info) {
                             return std::string(std::get<0>(info.param).name) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

// updateFactors keeps the pot's ratio and the boost while the smoothed gain
// stays put; its output must be the same, bit for bit, as evaluating both in
// every sample: bright mix, then the pot's ratio, then the boost.
TEST(VolumePot, KeptFactorsEqualEvaluatingEverySample) {
    SmoothedParameter gain;
    SmoothedParameter bright;
    gain.setTime(5.0f);
    bright.setTime(5.0f);
    BrightNetwork network;
    network.updateFromGain(0.0f);
    network.section.setRampLength(16); // later designs ramp, as the engine's do
    BrightNetwork reference = network;

    // Glides up into the boost and back, holds, and sample-to-sample jumps
    // between two settings and across gain 10.
    struct Phase {
        float gainTarget;
        float brightTarget;
        int samples;
        bool alternate;
    };
    const Phase phases[] = {{1.1f, 0.0f, 3000, false}, {1.0f, 1.0f, 2000, false}, {0.3f, 0.5f, 3000, false},
                            {0.3f, 0.0f, 200, false},  {1.0f, 1.0f, 64, true},    {0.5f, 0.0f, 64, true}};
    std::uint64_t n = 0;
    float lastDesigned = -1.0f;
    for (const Phase& phase : phases) {
        gain.target = phase.gainTarget;
        bright.target = phase.brightTarget;
        for (int i = 0; i < phase.samples; ++i, ++n) {
            const float g = phase.alternate && i % 2 == 1 ? 1.1f : gain.next();
            const float b = bright.next();
            if (n % 16 == 0 && g != lastDesigned) {
                network.updateFromGain(g);
                reference.updateFromGain(g);
                lastDesigned = g;
            }
            const float t = 0.7f * std::sin(0.003f * static_cast<float>(n));
            const float lifted = std::fmaf(b, reference.section.process(t), t);
            const float expected = boostFactor(g) * (volumeFactor(g) * lifted);
            network.updateFactors(g);
            const float actual = (std::fmaf(b, network.section.process(t), t) * network.volume) * network.boost;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
                << "sample " << n << ", gain " << g << ", bright " << b;
        }
    }
    // With bright off the bright path still ran and kept its state.
    EXPECT_EQ(network.section.state.s1, reference.section.state.s1);
    EXPECT_NE(network.section.state.s1, 0.0f);
}

} // namespace
} // namespace fernwick::test
