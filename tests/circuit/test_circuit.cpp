// The plug-in's circuit model against ngspice's solution of the same circuit,
// written from the same constants (circuit_netlist.h).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/bright_network.h"
#include "engine/controls.h"
#include "engine/output_coupling.h"
#include "engine/pot_taper.h"
#include "kit/loaded_plugin.h"
#include "tests/circuit/circuit_netlist.h"
#include "tests/circuit/plugin_response.h"
#include "tests/circuit/preamp_chain.h"
#include "tests/circuit/spice_run.h"
#include "tests/support/readme_table.h"

namespace fernwick {
namespace {

using circuit::kTightOptions;
using circuit::runSpice;
using circuit::Setting;
using circuit::single;
using circuit::SpiceRun;

// Both stages at rest, each as the plug-in solves it: grid at 0 V through its
// leak, the supply through the plate resistor, the cathode resistor carrying
// every section's current. ngspice's Newton solution of the whole network
// and the plug-in's one-dimensional solve must agree to 1e-6.
TEST(Circuit, OperatingPointsMatchThePluginsSolve) {
    const std::string netlist = "* fernwick stages at rest\n" + kTightOptions +
                                circuit::stageAtRest(kFirstStageConfig, 1) +
                                circuit::stageAtRest(kSecondStageConfig, 2) +
                                ".control\nset numdgt=16\nop\nprint v(p1a) v(k1) i(vm1a) v(p2a) v(k2) i(vm2a) "
                                "i(vm2b) v(g1) v(l2)\nquit 0\n.endc\n.end\n";
    const SpiceRun run = runSpice(netlist);
    struct Case {
        const char* name;
        const TriodeStageConfig& config;
        std::string plate, cathode, current;
    };
    for (const Case& c : {Case{"first stage", kFirstStageConfig, "v(p1a)", "v(k1)", "i(vm1a)"},
                          Case{"second stage", kSecondStageConfig, "v(p2a)", "v(k2)", "i(vm2a)"}}) {
        SCOPED_TRACE(c.name);
        const TriodeOperatingPoint op = solveOperatingPoint(c.config);
        const double plate = single(run, c.plate);
        const double cathode = single(run, c.cathode);
        const double current = single(run, c.current);
        EXPECT_NEAR(plate, op.plateVoltage, 1e-6 * op.plateVoltage);
        EXPECT_NEAR(cathode, op.cathodeVoltage, 1e-6 * op.cathodeVoltage);
        EXPECT_NEAR(current, op.plateCurrent, 1e-6 * op.plateCurrent);
        std::printf("%s: plate %.9g V, cathode %.9g V, current %.9g A; relative to the plug-in's %.1e, %.1e, %.1e\n",
                    c.name, plate, cathode, current, plate / op.plateVoltage - 1.0, cathode / op.cathodeVoltage - 1.0,
                    current / op.plateCurrent - 1.0);
    }
    // The second stage's sections share their cathode resistor equally.
    EXPECT_NEAR(single(run, "i(vm2a)"), single(run, "i(vm2b)"), 1e-12);
    // The grids sit at 0 V: no grid current at rest.
    EXPECT_NEAR(single(run, "v(g1)"), 0.0, 1e-9);
    EXPECT_NEAR(single(run, "v(l2)"), 0.0, 1e-9);
}

// Frequencies with a whole number of cycles in the quarter second measured.
constexpr double kFrequencies[] = {20, 40, 100, 200, 400, 1000, 2000, 4000, 8000, 12000, 16000, 20000};
constexpr double kRate = 96000.0;

// The parts of the small-signal chain as the plug-in separates them, each
// driven by a 1 V AC source of its own: stage 1 from its input to its plate,
// unloaded (its AC load line is its plate resistor); the tone stack from an
// ideal source through stage 1's output resistance into the 1 MΩ volume
// pot; the volume pot with its bright capacitor fed through the bright
// path's 25 kΩ; stage 2 from behind its series resistor and grid leak to its
// plate, whose AC load line is 88 kΩ (the plate resistor in parallel with
// the rest through a blocking capacitor), the other section of the tube
// carrying its quiescent current into the shared cathode resistor; and the
// output coupling capacitor into its 1 MΩ load.
std::string smallSignalNetlist(const Setting& setting) {
    const TriodeOperatingPoint first = solveOperatingPoint(kFirstStageConfig);
    const TriodeOperatingPoint second = solveOperatingPoint(kSecondStageConfig);
    ToneStackComponents stack;
    stack.sourceResistance = outputResistance(kFirstStageConfig, first);
    stack.loadResistance = 1000000.0;
    BrightNetwork bright;
    bright.updateFromGain(gainFraction(setting.gain));
    const double f = bright.wiperFraction;
    const auto n = circuit::number;

    TriodeStageConfig two = kSecondStageConfig;
    two.cathodeShareCount = 1; // the other section as a constant current, below
    std::string text = "* fernwick small signal\n" + kTightOptions;
    text += circuit::stageAtRest(kFirstStageConfig, 1);
    text += "VIN1 in1 0 dc 0 ac 1\nCIN1 in1 l1 " + n(kFirstStageConfig.couplingCapacitor) + "\n";
    text += "CK1 k1 0 " + n(kFirstStageConfig.cathodeCapacitor) + "\n";
    text += circuit::stageAtRest(two, 2);
    text += "IOTHER 0 k2 " + n(second.plateCurrent) + "\n";
    text += "VIN2 in2 0 dc 0 ac 1\nRSER2 in2 c2 " + n(kSecondStageConfig.seriesResistor) + "\nCIN2 c2 l2 " +
            n(kSecondStageConfig.couplingCapacitor) + "\n";
    text += "CK2 k2 0 " + n(kSecondStageConfig.cathodeCapacitor) + "\n";
    const double rest = 1.0 / (1.0 / kSecondStageConfig.acLoadResistance - 1.0 / kSecondStageConfig.plateResistor);
    text += "RAC2 p2a ac2 " + n(rest) + "\nCAC2 ac2 0 1e6\n";
    text += circuit::toneStack(stack, potTaper(knobFraction(setting.treble)), potTaper(knobFraction(setting.mid)),
                               potTaper(knobFraction(setting.bass)));
    text += "VINB inb 0 dc 0 ac 1\nRBS inb btop " + n(bright.sourceResistance) + "\nRBT btop bwiper " +
            n((1.0 - f) * bright.potResistance) + "\nCB btop bwiper " + n(bright.brightCapacitance) +
            "\nRBL bwiper 0 " + n(f * bright.potResistance) + "\n";
    text += "VINC inc 0 dc 0 ac 1\nCC inc cout " + n(OutputCoupling::kCapacitor) + "\nRC cout 0 " +
            n(OutputCoupling::kLoad) + "\n";
    // Each part at f, and the bilinear ones again at the frequency whose
    // analog response the bilinear transform at the plug-in's rate puts at
    // f: 2 fs tan(pi f / fs) rad/s.
    text += ".control\nset numdgt=16\n";
    for (double hz : kFrequencies) {
        const double warped = kRate / std::numbers::pi * std::tan(std::numbers::pi * hz / kRate);
        text += "ac lin 1 " + n(hz) + " " + n(hz) + "\nprint vm(p1a) vm(p2a) vm(cout)\n";
        text += "ac lin 1 " + n(warped) + " " + n(warped) + "\nprint vm(out) vm(bwiper)\n";
    }
    text += "quit 0\n.endc\n.end\n";
    return text;
}

// The plug-in's response from 20 Hz to 20 kHz at 96 kHz against ngspice's
// .ac of the parts, at a few settings, once the ways the plug-in plays the
// circuit are applied to the simulator's response:
//  - each stage's anti-aliased table is, for a small signal, the curve at
//    the mean of two successive drive voltages: (1 + z^-1) / 2, cos(pi f / fs)
//    per stage;
//  - the tone stack and the bright path by the bilinear transform at fs: the
//    network's response at 2 fs tan(pi f / fs) rad/s;
//  - the output coupling by the backward difference,
//    a (1 - z^-1) / (1 - a z^-1) with a = RC / (RC + T), in place of
//    s RC / (1 + s RC);
//  - the volume pot's ratio the plug-in's (the taper of the knob), the
//    bright path normalised to the divider's DC ratio, and the fixed 1/16.
// Within 0.1 dB.
TEST(Circuit, SmallSignalResponseMatchesThePlugin) {
    ASSERT_NE(kit::builtPlugin().descriptor(), nullptr) << kit::builtPlugin().error();
    const Setting settings[] = {{"defaults", 5, 5, 5, 3, 0},
                                {"bass up, mid out", 10, 0, 2, 6, 0},
                                {"bright, treble and mid up", 0, 10, 10, 8, 1},
                                {"bright, low gain", 2, 7, 8, 1, 1}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const SpiceRun run = runSpice(smallSignalNetlist(setting));
        const auto values = [&run](const char* key) {
            const auto found = run.values.find(key);
            return found == run.values.end() ? std::vector<double>{} : found->second;
        };
        const std::vector<double> stage1 = values("vm(p1a)"), stage2 = values("vm(p2a)"), coupling = values("vm(cout)"),
                                  stack = values("vm(out)"), divider = values("vm(bwiper)");
        constexpr std::size_t kCount = std::size(kFrequencies);
        ASSERT_EQ(stage1.size(), kCount) << run.log;
        ASSERT_EQ(stage2.size(), kCount);
        ASSERT_EQ(coupling.size(), kCount);
        ASSERT_EQ(stack.size(), kCount);
        ASSERT_EQ(divider.size(), kCount);

        BrightNetwork bright;
        bright.updateFromGain(gainFraction(setting.gain));
        const double dcRatio =
            bright.wiperFraction * bright.potResistance / (bright.potResistance + bright.sourceResistance);
        const double volume = volumeFactor(gainFraction(setting.gain)) * boostFactor(gainFraction(setting.gain));
        const double weight = switchPosition(setting.bright);
        double worst = 0.0;
        for (std::size_t k = 0; k < kCount; ++k) {
            const double hz = kFrequencies[k];
            const double w = 2.0 * std::numbers::pi * hz;
            const double period = 1.0 / kRate;
            const double antiAliasing = std::cos(std::numbers::pi * hz / kRate);
            const double rc = OutputCoupling::kTimeConstant;
            const double a = rc / (rc + period);
            const std::complex<double> z = std::polar(1.0, -w * period);
            const std::complex<double> analog =
                std::complex<double>(0.0, w * rc) / (1.0 + std::complex<double>(0.0, w * rc));
            const double couplingCorrection = std::abs(a * (1.0 - z) / (1.0 - a * z)) / std::abs(analog);
            // The bright path adds its lift to the direct path; weight 0 is
            // the pot's ratio alone.
            const double pot = volume * (1.0 - weight + weight * divider[k] / dcRatio);
            const double expected = stage1[k] * antiAliasing * stack[k] * pot * stage2[k] * antiAliasing * coupling[k] *
                                    couplingCorrection * 0.0625;
            const double deviation = 20.0 * std::log10(measuredGain(setting, hz, kRate) / expected);
            EXPECT_NEAR(deviation, 0.0, 0.1) << hz << " Hz";
            worst = std::max(worst, std::fabs(deviation));
        }
        std::printf("%s: largest deviation %.4f dB\n", setting.name, worst);
    }
}

// What the plug-in leaves of the circuit's top octave at the common rates,
// at the default settings: its gain at 5 to 20 kHz against ngspice's .ac of
// the circuit as the plug-in plays it, which the README's table under "### The
// top octave" gives. Each figure is what the two stages' anti-aliasing,
// cos^2(pi f / fs), and the tone stack's bilinear warping (its network at
// (fs / pi) tan(pi f / fs)) make of the circuit, within 0.1 dB; from 96 kHz
// up the plug-in keeps the circuit's treble within 1 dB to 10 kHz, at
// 88.2 kHz within 1.1 dB.
TEST(Circuit, TopOctaveAtCommonRates) {
    ASSERT_NE(kit::builtPlugin().descriptor(), nullptr) << kit::builtPlugin().error();
    const Setting defaults{"defaults", 5, 5, 5, 3, 0};
    const double frequencies[] = {5000, 10000, 15000, 20000};
    const double rates[] = {44100, 48000, 88200, 96000, 192000};
    const auto n = circuit::number;

    // The circuit at each frequency, and its tone stack at each frequency
    // and each frequency's warped image at each rate.
    std::string text = "* fernwick top octave\n" + kTightOptions +
                       circuit::preampChain(defaults, circuit::kAsThePluginPlaysIt, "VIN1 in1 0 dc 0 ac 1") +
                       ".control\nset numdgt=16\n";
    for (double f : frequencies)
        text += "ac lin 1 " + n(f) + " " + n(f) + "\nprint vm(final) vm(out)\n";
    for (double rate : rates)
        for (double f : frequencies) {
            const double warped = rate / std::numbers::pi * std::tan(std::numbers::pi * f / rate);
            text += "ac lin 1 " + n(warped) + " " + n(warped) + "\nprint vm(out)\n";
        }
    text += "quit 0\n.endc\n.end\n";
    const SpiceRun run = runSpice(text);
    const std::vector<double>& circuitGain = run.values.at("vm(final)");
    const std::vector<double>& stack = run.values.at("vm(out)");
    constexpr std::size_t kCount = std::size(frequencies);
    ASSERT_EQ(circuitGain.size(), kCount);
    ASSERT_EQ(stack.size(), kCount + std::size(rates) * kCount);

    const std::vector<std::vector<std::string>> table = test::readmeTable(
        FERNWICK_SOURCE_DIR "/README.md", "### The top octave", {"Rate", "5 kHz", "10 kHz", "15 kHz", "20 kHz"});
    ASSERT_EQ(table.size(), 1 + std::size(rates)) << "the table under \"### The top octave\" in README.md";
    for (std::size_t r = 0; r < std::size(rates); ++r) {
        const double rate = rates[r];
        const std::vector<std::string>& row = table[r + 1];
        ASSERT_EQ(row.size(), 1 + kCount);
        char label[32];
        std::snprintf(label, sizeof label, "%g kHz", rate / 1000.0);
        EXPECT_EQ(row[0], label);
        std::printf("%s:", label);
        for (std::size_t k = 0; k < kCount; ++k) {
            const double f = frequencies[k];
            SCOPED_TRACE(std::to_string(f) + " Hz at " + label);
            const double measured = 20.0 * std::log10(circuit::measuredGain(defaults, f, rate) / circuitGain[k]);
            const double averaging = std::cos(std::numbers::pi * f / rate);
            const double warping = stack[kCount + r * kCount + k] / stack[k];
            const double explained = 20.0 * std::log10(averaging * averaging * warping);
            EXPECT_NEAR(measured, explained, 0.1);
            // The treble hosts at twice the common rates keep.
            if (f <= 10000.0 && rate >= 96000.0) {
                EXPECT_GT(measured, -1.0);
            }
            if (f <= 10000.0 && rate == 88200.0) {
                EXPECT_GT(measured, -1.1);
            }
            std::printf(" %g Hz %+.2f dB (anti-aliasing %+.2f, warping %+.2f);", f, measured,
                        40.0 * std::log10(averaging), 20.0 * std::log10(warping));
            EXPECT_EQ(row[1 + k], test::readmeFigure("%+.1f dB", measured));
        }
        std::printf("\n");
    }
}

// The whole chain in the time domain, the parts joined as the plug-in joins
// them (preamp_chain.h), driven by a sine from rest: the simulator's
// v(final) sampled at kRate, and the largest grid-to-cathode voltage each
// stage's grid reached.
SpiceRun largeSignalRun(double amplitude, double frequency, float gain, double duration) {
    const Setting setting{"", 5, 5, 5, gain, 0};
    const auto n = circuit::number;
    // Tighter than ngspice's default reltol of 1e-3; at 1e-7 and below its
    // steps collapse at the knee where stage 2's grid starts to conduct.
    const std::string text =
        "* fernwick large signal\n.options reltol=1e-6\n" +
        circuit::preampChain(setting, circuit::kAsThePluginPlaysIt,
                             "VIN1 in1 0 dc 0 sin(0 " + n(amplitude) + " " + n(frequency) + ")") +
        ".control\nset numdgt=16\ntran " + n(1.0 / kRate) + " " + n(duration) + " 0 " + n(1.0 / kRate) +
        "\nlet gk1 = vecmax(v(g1) - v(k1))\nlet gk2 = vecmax(v(l2) - v(k2))\nprint gk1 gk2\nlinearize "
        "v(final)\nwrdata /dev/stdout v(final)\nquit 0\n.endc\n.end\n";
    return runSpice(text);
}

// Sines of 200 Hz for 0.3 s at the default tone settings, from levels that
// keep both grids from conducting to 1.5 V at gain 10, where stage 2's grid
// conducts, and 3 V and 8 V at gain 3, where stage 1's does: over the last
// ten cycles, the level of the fundamental within 0.05 dB, the THD
// (harmonics 2 to 10) within 0.1 percentage points, and each of the
// harmonics 2 to 6 that stands within 40 dB of the fundamental within 0.2 dB.
TEST(Circuit, LargeSignalLevelAndDistortion) {
    ASSERT_NE(kit::builtPlugin().descriptor(), nullptr) << kit::builtPlugin().error();
    constexpr double kFrequency = 200.0, kDuration = 0.3;
    struct Drive {
        double amplitude;
        float gain;
        bool firstGridConducts, secondGridConducts;
    };
    for (const Drive& drive : {Drive{0.1, 3, false, false}, Drive{0.5, 3, false, false}, Drive{1.0, 3, false, false},
                               Drive{0.2, 8, false, false}, Drive{1.5, 10, false, true}, Drive{3.0, 3, true, false},
                               Drive{8.0, 3, true, false}}) {
        SCOPED_TRACE(std::to_string(drive.amplitude) + " V at gain " + std::to_string(drive.gain));
        const SpiceRun run = largeSignalRun(drive.amplitude, kFrequency, drive.gain, kDuration);
        std::vector<double> simulated = circuit::printedColumn(run);
        // The circuit's grids conduct where the case says, and only there.
        EXPECT_EQ(single(run, "gk1") > 0.0, drive.firstGridConducts) << single(run, "gk1");
        EXPECT_EQ(single(run, "gk2") > 0.0, drive.secondGridConducts) << single(run, "gk2");
        const auto samples = static_cast<std::size_t>(kDuration * kRate);
        ASSERT_GE(simulated.size(), samples) << run.log.substr(0, 2000);
        simulated.resize(samples);

        const std::vector<double> output = circuit::played(
            Setting{"", 5, 5, 5, drive.gain, 0}, circuit::sine(drive.amplitude, kFrequency, kRate, samples), kRate);
        ASSERT_EQ(output.size(), samples);
        const circuit::Harmonics circuitHarmonics = circuit::harmonicsOf(simulated, kFrequency, kRate, 10);
        const circuit::Harmonics pluginHarmonics = circuit::harmonicsOf(output, kFrequency, kRate, 10);
        const double levelDeviation = 20.0 * std::log10(pluginHarmonics.amplitude[1] / circuitHarmonics.amplitude[1]);
        std::printf("%.2f V at gain %.0f: level %.4f dB from the circuit's, THD %.3f %% (circuit %.3f %%); harmonics",
                    drive.amplitude, drive.gain, levelDeviation, 100.0 * pluginHarmonics.thd(),
                    100.0 * circuitHarmonics.thd());
        EXPECT_NEAR(levelDeviation, 0.0, 0.05);
        EXPECT_NEAR(100.0 * pluginHarmonics.thd(), 100.0 * circuitHarmonics.thd(), 0.1);
        for (int h = 2; h <= 6; ++h) {
            const double relative = circuitHarmonics.amplitude[h] / circuitHarmonics.amplitude[1];
            if (relative < 0.01)
                continue;
            const double deviation = 20.0 * std::log10(pluginHarmonics.amplitude[h] / circuitHarmonics.amplitude[h]);
            std::printf(" %d: %.1f dB, %+.4f dB;", h, 20.0 * std::log10(relative), deviation);
            EXPECT_NEAR(deviation, 0.0, 0.2) << "harmonic " << h << " at " << 20.0 * std::log10(relative) << " dB";
        }
        std::printf("\n");
    }
}

} // namespace
} // namespace fernwick
