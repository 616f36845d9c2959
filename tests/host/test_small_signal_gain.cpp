// The whole preamp's small-signal gain at the default controls, through the
// built library, against the product of its parts worked out from the
// circuit: each triode stage from its tube's law at its own bias point, the
// tone stack by nodal analysis of the network, the volume pot at gain 3 and
// the fixed 1/16 at the end. Every figure of the circuit is written out here,
// not read from the plug-in, so that a wrong part anywhere in the chain shows.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/loaded_plugin.h"
#include "tests/support/nodal_network.h"
#include "tests/support/readme_table.h"

namespace fernwick::test {

using namespace kit;
namespace {

using Complex = std::complex<double>;

// The tube's current law (Koren): plate current in amperes for plate-to-
// cathode voltage vpk and grid-to-cathode voltage vgk.
struct Tube {
    double mu = 100.0;
    double ex = 1.4;
    double kg1 = 1060.0;
    double kp = 600.0;
    double kvb = 300.0; // V²

    double plateCurrent(double vpk, double vgk) const {
        if (vpk <= 0.0)
            return 0.0;
        const double e1 = vpk / kp * std::log1p(std::exp(kp * (1.0 / mu + vgk / std::sqrt(kvb + vpk * vpk))));
        return e1 <= 0.0 ? 0.0 : 2.0 * std::pow(e1, ex) / kg1;
    }
};

// One common-cathode stage: the supply through the plate resistor, the
// cathode resistor (carrying the bias current of `cathodeSections` sections)
// bypassed by a capacitor, and the input through a coupling capacitor and a
// series resistor onto the grid leak. Ohms, farads, volts.
struct StageCircuit {
    double supply;
    double plateResistor;
    double cathodeResistor;
    int cathodeSections;
    double cathodeCapacitor;
    double acLoad; // the plate resistor in parallel with what the plate drives
    double couplingCapacitor;
    double seriesResistor;
    double gridLeak;
};

// The input stage drives the tone stack; its plate's load is the plate
// resistor alone, the network hanging on the plate being taken as the load
// of a source of the plate's output resistance. A 1 F coupling capacitor is
// the model's way of saying the input is coupled at DC.
constexpr StageCircuit kInputStage{410.0, 100000.0, 1500.0, 1, 25e-6, 100000.0, 1.0, 0.0, 1e6};
// The second stage sits behind 200 kΩ and a 1 GΩ grid leak; its cathode
// resistor is shared with the other section of the tube.
constexpr StageCircuit kSecondStage{410.0, 100000.0, 820.0, 2, 25e-6, 88000.0, 1.0, 200000.0, 1e9};

// The small-signal figures at the bias point.
struct SmallSignal {
    double plateCurrent; // A
    double mu;
    double plateResistance;  // ohms, rp
    double transconductance; // A/V, gm
};

SmallSignal atBias(const Tube& tube, const StageCircuit& stage) {
    // The grid sits at 0 V through its leak; the current I balances
    // I = Ip(supply - Rp I - Rk' I, -Rk' I) with Rk' the cathode resistor
    // times the sections sharing it. Bisection: I - Ip(...) rises with I.
    const double cathodeLoad = stage.cathodeResistor * stage.cathodeSections;
    const auto balance = [&](double current) {
        return current -
               tube.plateCurrent(stage.supply - (stage.plateResistor + cathodeLoad) * current, -cathodeLoad * current);
    };
    double lo = 0.0, hi = stage.supply / stage.plateResistor;
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (lo + hi);
        (balance(middle) < 0.0 ? lo : hi) = middle;
    }
    const double current = 0.5 * (lo + hi);
    const double vpk = stage.supply - (stage.plateResistor + cathodeLoad) * current;
    const double vgk = -cathodeLoad * current;
    constexpr double kDelta = 1e-4; // V
    const double gm = (tube.plateCurrent(vpk, vgk + kDelta) - tube.plateCurrent(vpk, vgk - kDelta)) / (2.0 * kDelta);
    const double gp = (tube.plateCurrent(vpk + kDelta, vgk) - tube.plateCurrent(vpk - kDelta, vgk)) / (2.0 * kDelta);
    return {current, gm / gp, 1.0 / gp, gm};
}

// Plate signal per volt at the stage's input, at angular frequency w: the
// coupling capacitor and series resistor against the grid leak, then
// -mu RL / (rp + RL + (mu + 1) Zk) with Zk the bypassed cathode resistor.
Complex stageGain(const SmallSignal& tube, const StageCircuit& stage, double w) {
    const Complex s(0.0, w);
    const Complex grid = stage.gridLeak / (stage.gridLeak + stage.seriesResistor + 1.0 / (s * stage.couplingCapacitor));
    const Complex cathode = 1.0 / (1.0 / stage.cathodeResistor + s * stage.cathodeCapacitor);
    return grid * -tube.mu * stage.acLoad / (tube.plateResistance + stage.acLoad + (tube.mu + 1.0) * cathode);
}

// The tone stack's output over its source voltage, by nodal analysis: the
// plate (a source of resistance rs) into the network, its output loaded by
// the 1 MΩ volume pot; treble, mid and bass pots at wiper fractions t, m, l.
Complex toneStack(double rs, double t, double m, double l, double w) {
    enum Node { kGround, kSource, kIn, kTop, kOut, kLow, kSlope, kMidTop, kMidWiper, kNodeCount };
    constexpr double kTreblePot = 250000.0, kBassPot = 250000.0, kMidPot = 10000.0, kSlopeResistor = 100000.0;
    constexpr double kTrebleCap = 250e-12, kBassCap = 100e-9, kMidCap = 47e-9, kVolumePot = 1e6;
    NodalNetwork network(kNodeCount);
    network.voltageSource(kSource, kGround, 1.0);
    network.resistor(kSource, kIn, rs);
    network.capacitor(kIn, kTop, kTrebleCap);
    network.resistor(kTop, kOut, (1.0 - t) * kTreblePot);
    network.resistor(kOut, kLow, t * kTreblePot);
    network.resistor(kIn, kSlope, kSlopeResistor);
    network.capacitor(kSlope, kLow, kBassCap);
    network.resistor(kLow, kMidTop, l * kBassPot);
    network.resistor(kMidTop, kMidWiper, (1.0 - m) * kMidPot);
    network.resistor(kMidWiper, kGround, m * kMidPot);
    network.capacitor(kSlope, kMidWiper, kMidCap);
    network.resistor(kOut, kGround, kVolumePot);
    return network.solve(Complex(0.0, w))[kOut];
}

// An audio-taper pot's wiper fraction at knob position p of its travel:
// (81^p - 1) / 80, a tenth at mid travel.
double audioTaper(double p) { return (std::pow(81.0, p) - 1.0) / 80.0; }

// The gain at the default controls (every tone knob at 5, gain 3, bright
// off, level 0 dB) for a sine of f Hz played at fs. Two figures of the way
// the circuit is played enter beside the circuit's own: each stage reads its
// curve anti-aliased, which for a small signal is the curve at the mean of
// two successive drive voltages, a factor cos(pi f / fs); and the tone stack
// is the network through the bilinear transform, whose response at f is the
// network's at 2 fs tan(pi f / fs) rad/s.
double expectedGain(double f, double fs) {
    const Tube tube;
    const SmallSignal first = atBias(tube, kInputStage);
    const SmallSignal second = atBias(tube, kSecondStage);
    const double w = 2.0 * std::numbers::pi * f;
    const double warped = 2.0 * fs * std::tan(std::numbers::pi * f / fs);
    const double antiAliasing = std::cos(std::numbers::pi * f / fs);

    const double sourceResistance = 1.0 / (1.0 / first.plateResistance + 1.0 / kInputStage.plateResistor);
    const double toneKnob = audioTaper(0.5);
    // The gain knob turns the volume pot from 1/18 of its travel at 0 to
    // its end at 10.
    const double volume = audioTaper(1.0 / 18.0 + 0.3 * 17.0 / 18.0);
    const Complex chain = stageGain(first, kInputStage, w) * antiAliasing *
                          toneStack(sourceResistance, toneKnob, toneKnob, toneKnob, warped) * volume *
                          stageGain(second, kSecondStage, w) * antiAliasing / 16.0;
    return std::abs(chain);
}

// The output's amplitude at f over a whole number of cycles, by projection
// on the sine and cosine of f.
double amplitudeAt(const std::vector<float>& y, std::size_t begin, std::size_t count, double f, double fs) {
    Complex sum = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double cycles = std::fmod(f * static_cast<double>(n), fs) / fs;
        sum += static_cast<double>(y[begin + n]) * std::polar(1.0, -2.0 * std::numbers::pi * cycles);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

struct GainCase {
    double rate;
    double frequency;
};

void PrintTo(const GainCase& c, std::ostream* out) { *out << c.frequency << " Hz at " << c.rate << " Hz"; }

class SmallSignalGain : public ::testing::TestWithParam<GainCase> {
protected:
    void SetUp() override { ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error(); }
};

// The plug-in's gain at the default controls for a sine of 1 mV, small
// enough for both stages to stay on the straight of their curves, given half
// a second for the cathode capacitors and the tone stack to settle, then
// measured over one second. 0 if no instance could be made.
double measuredGain(double frequency, double rate) {
    constexpr double kAmplitude = 1e-3;
    const auto settle = static_cast<std::size_t>(rate / 2.0);
    const auto measured = static_cast<std::size_t>(rate);
    std::vector<float> input(settle + measured);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(
            kAmplitude * std::sin(2.0 * std::numbers::pi * std::fmod(frequency * static_cast<double>(n), rate) / rate));
    std::vector<float> output(input.size());

    HostedInstance instance(builtPlugin().descriptor(), rate);
    if (!instance.valid())
        return 0.0;
    instance.activate();
    for (std::size_t done = 0; done < input.size(); done += 512) {
        const std::size_t size = std::min<std::size_t>(512, input.size() - done);
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(size));
    }
    return amplitudeAt(output, settle, measured, frequency, rate) / kAmplitude;
}

// Within 1 %; the table's straight segments and the stepping of the cathode
// capacitors leave about 0.2 %. At 100 Hz the cathode bypass still shows, at
// 500 Hz and 1 kHz the anti-aliasing and the bilinear transform do.
TEST_P(SmallSignalGain, IsTheProductOfTheParts) {
    const GainCase& c = GetParam();

    const double gain = measuredGain(c.frequency, c.rate);
    const double expected = expectedGain(c.frequency, c.rate);
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.6g against %.6g", gain, expected);
    RecordProperty("gain", figures);
    EXPECT_NEAR(gain / expected, 1.0, 0.01) << "gain " << figures;
}

INSTANTIATE_TEST_SUITE_P(Defaults, SmallSignalGain,
                         ::testing::Values(GainCase{48000.0, 100.0}, GainCase{48000.0, 500.0},
                                           GainCase{48000.0, 1000.0}, GainCase{44100.0, 1000.0}),
                         [](const ::testing::TestParamInfo<GainCase>& info) {
                             return std::to_string(static_cast<int>(info.param.frequency)) + "HzAt" +
                                    std::to_string(static_cast<int>(info.param.rate));
                         });

// The top octave depends on the host's rate. Each triode stage's
// anti-aliasing averages its curve over the last sample's step, half a
// sample's delay and a gentle low-pass, cos(pi f / fs) per stage; the
// bilinear transform of the tone stack warps its top towards the rate's
// Nyquist frequency. At 44.1 and 48 kHz both reach down into the top octave,
// at 96 and 192 kHz hardly. The differences against 48 kHz are those the
// parts predict, within 0.1 dB, and those the README gives.
TEST(SmallSignalGain, TopOctaveAgainstTheRate) {
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const double frequencies[] = {5000.0, 10000.0, 15000.0};
    const double rates[] = {44100.0, 96000.0, 192000.0};
    const auto decibels = [](double ratio) { return 20.0 * std::log10(ratio); };
    const std::vector<std::vector<std::string>> table = readmeTable(
        FERNWICK_SOURCE_DIR "/README.md", "### Sample rates", {"Rate, against 48 kHz", "5 kHz", "10 kHz", "15 kHz"});
    ASSERT_EQ(table.size(), 1 + std::size(rates)) << "the table under \"### Sample rates\" in README.md";
    double at48k[std::size(frequencies)];
    for (std::size_t k = 0; k < std::size(frequencies); ++k)
        at48k[k] = measuredGain(frequencies[k], 48000.0);
    for (std::size_t r = 0; r < std::size(rates); ++r) {
        const std::vector<std::string>& row = table[r + 1];
        ASSERT_EQ(row.size(), 1 + std::size(frequencies));
        char label[32];
        std::snprintf(label, sizeof label, "%g kHz", rates[r] / 1000.0);
        EXPECT_EQ(row[0], label);
        for (std::size_t k = 0; k < std::size(frequencies); ++k) {
            const double f = frequencies[k];
            SCOPED_TRACE(std::to_string(f) + " Hz at " + std::to_string(rates[r]) + " Hz");
            const double measured = decibels(measuredGain(f, rates[r]) / at48k[k]);
            const double predicted = decibels(expectedGain(f, rates[r]) / expectedGain(f, 48000.0));
            EXPECT_NEAR(measured, predicted, 0.1);
            EXPECT_EQ(row[1 + k], readmeFigure("%+.1f dB", measured));
        }
    }
}

} // namespace
} // namespace fernwick::test
