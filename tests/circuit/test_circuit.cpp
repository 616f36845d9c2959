// The plug-in's circuit model against ngspice's solution of the same circuit,
// written from the same constants (circuit_netlist.h).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/bright_network.h"
#include "engine/controls.h"
#include "engine/output_coupling.h"
#include "engine/pot_taper.h"
#include "kit/loaded_plugin.h"
#include "tests/circuit/circuit_netlist.h"

namespace fernwick {
namespace {

struct SpiceRun {
    std::string log;
    std::map<std::string, std::vector<double>> values; // "name = value" lines, in order
};

// The netlist solved by ngspice, unattended, and the values it printed.
// A run that did not converge can still print numbers (zeros or the last
// iterate): any sign of trouble in its log fails the test.
SpiceRun runSpice(const std::string& netlist) {
    char path[] = "/tmp/fernwick_circuit_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << netlist;
    const std::string command = std::string(FERNWICK_NGSPICE) + " -b " + path + " 2>&1";
    SpiceRun run;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.log += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::remove(path);
    EXPECT_EQ(status, 0) << run.log;
    for (const char* trouble : {"rror", "singular", "converge", "too small", "aborted", "failed", "Warning"})
        EXPECT_EQ(run.log.find(trouble), std::string::npos) << "ngspice reports '" << trouble << "':\n" << run.log;
    std::istringstream lines(run.log);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        std::istringstream name(line.substr(0, equals));
        std::string key;
        name >> key;
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + equals + 3, &end);
        if (end != line.c_str() + equals + 3)
            run.values[key].push_back(value);
    }
    return run;
}

double single(const SpiceRun& run, const std::string& key) {
    const auto found = run.values.find(key);
    if (found == run.values.end() || found->second.size() != 1) {
        ADD_FAILURE() << "ngspice printed no single " << key << ":\n" << run.log;
        return std::nan("");
    }
    return found->second.front();
}

const std::string kTightOptions = ".options reltol=1e-12 abstol=1e-18 vntol=1e-12 gmin=1e-24 itl1=500\n";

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

// The knobs of one small-signal setting, in the host's units.
struct Setting {
    const char* name;
    float bass, mid, treble, gain, bright;
};

// Frequencies with a whole number of cycles in the quarter second measured.
constexpr double kFrequencies[] = {20, 40, 100, 200, 400, 1000, 2000, 4000, 8000, 12000, 16000, 20000};
constexpr double kRate = 96000.0;

// The plug-in's gain for a 1 mV sine at f, after half a second for the
// cathode bypasses, the output coupling and the knobs to settle, over a
// quarter second, by projection on the sine and cosine of f.
double measuredGain(const Setting& setting, double f) {
    constexpr double kAmplitude = 1e-3;
    const auto settle = static_cast<std::size_t>(kRate / 2.0);
    const auto measured = static_cast<std::size_t>(kRate / 4.0);
    std::vector<float> input(settle + measured), output(settle + measured);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(
            kAmplitude * std::sin(2.0 * std::numbers::pi * std::fmod(f * static_cast<double>(n), kRate) / kRate));
    kit::HostedInstance instance(kit::builtPlugin().descriptor(), kRate);
    if (!instance.valid())
        return 0.0;
    instance.controls[kBass] = setting.bass;
    instance.controls[kMid] = setting.mid;
    instance.controls[kTreble] = setting.treble;
    instance.controls[kGain] = setting.gain;
    instance.controls[kBright] = setting.bright;
    instance.activate();
    for (std::size_t done = 0; done < input.size(); done += 512) {
        const std::size_t size = std::min<std::size_t>(512, input.size() - done);
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(size));
    }
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < measured; ++n) {
        const double cycles = std::fmod(f * static_cast<double>(n + settle), kRate) / kRate;
        sum += static_cast<double>(output[settle + n]) * std::polar(1.0, -2.0 * std::numbers::pi * cycles);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(measured) / kAmplitude;
}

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
            const double deviation = 20.0 * std::log10(measuredGain(setting, hz) / expected);
            EXPECT_NEAR(deviation, 0.0, 0.1) << hz << " Hz";
            worst = std::max(worst, std::fabs(deviation));
        }
        std::printf("%s: largest deviation %.4f dB\n", setting.name, worst);
    }
}

// The whole chain in the time domain, the parts joined as the plug-in joins
// them: stage 1's plate, unloaded, drives the tone stack through its output
// resistance (a buffer and a resistor); the tone stack's output, loaded by
// the volume pot, is scaled by the pot's ratio (bright off) into stage 2's
// input network; stage 2's plate, on its 88 kΩ AC load line, drives the
// output coupling capacitor and its 1 MΩ load through a buffer; x 1/16.
std::string largeSignalNetlist(double amplitude, double frequency, float gain, double duration) {
    const TriodeOperatingPoint first = solveOperatingPoint(kFirstStageConfig);
    const TriodeOperatingPoint second = solveOperatingPoint(kSecondStageConfig);
    ToneStackComponents stack;
    stack.sourceResistance = outputResistance(kFirstStageConfig, first);
    stack.loadResistance = 1000000.0;
    const auto n = circuit::number;
    TriodeStageConfig two = kSecondStageConfig;
    two.cathodeShareCount = 1;
    // Tighter than ngspice's default reltol of 1e-3; at 1e-7 and below its
    // steps collapse at the knee where stage 2's grid starts to conduct.
    std::string text = "* fernwick large signal\n.options reltol=1e-6\n";
    text += circuit::stageAtRest(kFirstStageConfig, 1);
    text += "VIN1 in1 0 dc 0 sin(0 " + n(amplitude) + " " + n(frequency) + ")\nCIN1 in1 l1 " +
            n(kFirstStageConfig.couplingCapacitor) + "\nCK1 k1 0 " + n(kFirstStageConfig.cathodeCapacitor) + "\n";
    std::string tone =
        circuit::toneStack(stack, potTaper(knobFraction(5)), potTaper(knobFraction(5)), potTaper(knobFraction(5)));
    // The tone stack fed from stage 1's plate swing instead of its own source.
    tone.replace(0, tone.find('\n') + 1, "EIN src 0 p1a 0 1\n");
    text += tone;
    text += "EVOL vol 0 out 0 " + n(volumeFactor(gainFraction(gain))) + "\n";
    text += circuit::stageAtRest(two, 2);
    text += "IOTHER 0 k2 " + n(second.plateCurrent) + "\n";
    text += "RSER2 vol c2 " + n(kSecondStageConfig.seriesResistor) + "\nCIN2 c2 l2 " +
            n(kSecondStageConfig.couplingCapacitor) + "\nCK2 k2 0 " + n(kSecondStageConfig.cathodeCapacitor) + "\n";
    const double rest = 1.0 / (1.0 / kSecondStageConfig.acLoadResistance - 1.0 / kSecondStageConfig.plateResistor);
    text += "RAC2 p2a ac2 " + n(rest) + "\nCAC2 ac2 0 1e6\n";
    text += "EOUT2 b2 0 p2a 0 1\nCC b2 cout " + n(OutputCoupling::kCapacitor) + "\nRC cout 0 " +
            n(OutputCoupling::kLoad) + "\nEFINAL final 0 cout 0 0.0625\n";
    text +=
        ".control\nset numdgt=16\ntran " + n(1.0 / kRate) + " " + n(duration) + " 0 " + n(1.0 / kRate) +
        "\nlet gk1 = vecmax(v(g1) - v(k1))\nlet gk2 = vecmax(v(l2) - v(k2))\nprint gk1 gk2\nlinearize v(final)\nwrdata "
        "/dev/stdout v(final)\nquit 0\n.endc\n.end\n";
    return text;
}

// Fundamental's amplitude and THD (harmonics 2 to 10 over the fundamental)
// of the last `cycles` whole cycles of y, sampled at kRate.
std::pair<double, double> fundamentalAndThd(const std::vector<double>& y, double f, int cycles) {
    const auto count = static_cast<std::size_t>(std::lround(cycles * kRate / f));
    const std::size_t begin = y.size() - count;
    double harmonics[11] = {};
    for (int h = 1; h <= 10; ++h) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            sum += y[begin + i] * std::polar(1.0, -2.0 * std::numbers::pi * h * f * static_cast<double>(i) / kRate);
        harmonics[h] = 2.0 * std::abs(sum) / static_cast<double>(count);
    }
    double power = 0.0;
    for (int h = 2; h <= 10; ++h)
        power += harmonics[h] * harmonics[h];
    return {harmonics[1], std::sqrt(power) / harmonics[1]};
}

// Sines of 200 Hz for 0.3 s at the default tone settings, from levels that
// keep both grids from conducting to 1.5 V at gain 10, where stage 2's grid
// conducts, and 3 V and 8 V at gain 3, where stage 1's does: the level of the
// fundamental over the last ten cycles within 0.05 dB, and the THD
// (harmonics 2 to 10) within 0.1 percentage points.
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
        const SpiceRun run = runSpice(largeSignalNetlist(drive.amplitude, kFrequency, drive.gain, kDuration));
        std::vector<double> simulated;
        std::istringstream lines(run.log);
        for (std::string line; std::getline(lines, line);) {
            double t = 0.0, v = 0.0;
            if (std::sscanf(line.c_str(), " %lf %lf", &t, &v) == 2)
                simulated.push_back(v);
        }
        // The circuit's grids conduct where the case says, and only there.
        EXPECT_EQ(single(run, "gk1") > 0.0, drive.firstGridConducts) << single(run, "gk1");
        EXPECT_EQ(single(run, "gk2") > 0.0, drive.secondGridConducts) << single(run, "gk2");
        const auto samples = static_cast<std::size_t>(kDuration * kRate);
        ASSERT_GE(simulated.size(), samples) << run.log.substr(0, 2000);
        simulated.resize(samples);

        std::vector<float> input(samples), output(samples);
        for (std::size_t i = 0; i < samples; ++i)
            input[i] = static_cast<float>(
                drive.amplitude * std::sin(2.0 * std::numbers::pi * kFrequency * static_cast<double>(i) / kRate));
        kit::HostedInstance instance(kit::builtPlugin().descriptor(), kRate);
        ASSERT_TRUE(instance.valid());
        instance.controls[kGain] = drive.gain;
        instance.activate();
        for (std::size_t done = 0; done < samples; done += 512) {
            const std::size_t size = std::min<std::size_t>(512, samples - done);
            instance.connectAudio(input.data() + done, output.data() + done);
            instance.run(static_cast<std::uint32_t>(size));
        }
        const std::vector<double> played(output.begin(), output.end());
        const auto [simLevel, simThd] = fundamentalAndThd(simulated, kFrequency, 10);
        const auto [level, thd] = fundamentalAndThd(played, kFrequency, 10);
        const double levelDeviation = 20.0 * std::log10(level / simLevel);
        std::printf("%.2f V at gain %.0f: level %.4f dB from the circuit's, THD %.3f %% (circuit %.3f %%)\n",
                    drive.amplitude, drive.gain, levelDeviation, 100.0 * thd, 100.0 * simThd);
        EXPECT_NEAR(levelDeviation, 0.0, 0.05);
        EXPECT_NEAR(100.0 * thd, 100.0 * simThd, 0.1);
    }
}

} // namespace
} // namespace fernwick
