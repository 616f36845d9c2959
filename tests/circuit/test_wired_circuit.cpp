// Where the plug-in's circuit departs from the circuit as it is wired: each
// of the separations the plug-in makes (preamp_chain.h) undone alone, and
// all of them together, solved by ngspice. Measured and printed, as a
// report; only the direction each wire must push is held. With the
// environment's FERNWICK_CIRCUIT_DATA naming a folder, the small-signal
// responses are written there as circuit_response.csv for the plots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/loaded_plugin.h"
#include "tests/circuit/plugin_response.h"
#include "tests/circuit/preamp_chain.h"
#include "tests/circuit/spice_run.h"
#include "tests/support/readme_table.h"

namespace fernwick {
namespace {

using circuit::Connections;
using circuit::Setting;

struct Wiring {
    const char* name;
    Connections connections;
};

// Each wire alone, on the plug-in's form, then all of them.
std::vector<Wiring> wirings() {
    std::vector<Wiring> list;
    Connections one{};
    one.gridCurrentInCathode = true;
    list.push_back({"the grid current through the cathode resistor", one});
    one = {};
    one.toneStackOnFirstPlate = true;
    list.push_back({"stage 1's plate loaded by the tone stack", one});
    one = {};
    one.potOnToneStack = true;
    list.push_back({"the pot and bright capacitor on the tone stack", one});
    one = {};
    one.potOnToneStack = true;
    one.secondGridOnWiper = true;
    list.push_back({"the pot on the tone stack, stage 2's input on its wiper", one});
    one = {};
    one.outputOnSecondPlate = true;
    list.push_back({"the output coupling on stage 2's plate", one});
    list.push_back({"all wired", circuit::kAsWired});
    return list;
}

// 20 Hz to 20 kHz, eight points an octave, each a multiple of 4 Hz so that
// the plug-in's quarter-second measurement holds whole cycles.
std::vector<double> frequencies() {
    std::vector<double> list;
    for (double f = 20.0; f <= 20000.5; f *= std::pow(2.0, 1.0 / 8.0)) {
        const double rounded = 4.0 * std::round(f / 4.0);
        if (list.empty() || rounded > list.back())
            list.push_back(rounded);
    }
    if (list.back() < 20000.0)
        list.push_back(20000.0);
    return list;
}

// |v(final)| at each frequency for a 1 V AC input, by ngspice's .ac about
// the operating point.
std::vector<double> response(const Setting& setting, const Connections& wiring, const std::vector<double>& hz) {
    std::string text = "* fernwick chain, small signal\n" + circuit::kTightOptions +
                       circuit::preampChain(setting, wiring, "VIN1 in1 0 dc 0 ac 1") + ".control\nset numdgt=16\n";
    for (double f : hz)
        text += "ac lin 1 " + circuit::number(f) + " " + circuit::number(f) + "\nprint vm(final)\n";
    text += "quit 0\n.endc\n.end\n";
    const circuit::SpiceRun run = circuit::runSpice(text);
    const auto found = run.values.find("vm(final)");
    std::vector<double> values = found == run.values.end() ? std::vector<double>{} : found->second;
    EXPECT_EQ(values.size(), hz.size()) << run.log.substr(0, 2000);
    values.resize(hz.size(), std::nan(""));
    return values;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

std::string printed(const char* format, double value) { return test::readmeFigure(format, value); }

// The README's table of what each wire changes: its rows, the header left
// out. Its first three cells say which wire, setting and figure; the fourth
// is the figure, which the test that measures it (by the kind of the third
// cell) must print the same.
std::vector<std::vector<std::string>> readmeDepartures() {
    std::vector<std::vector<std::string>> table =
        test::readmeTable(FERNWICK_SOURCE_DIR "/README.md", "### The circuit as wired",
                          {"Wire", "Setting", "At", "Wired, against the plug-in's"});
    EXPECT_GT(table.size(), 1u) << "the table under \"### The circuit as wired\" in README.md";
    if (!table.empty())
        table.erase(table.begin());
    return table;
}

bool isFrequency(const std::string& at) { return at.size() > 3 && at.compare(at.size() - 2, 2, "Hz") == 0; }

// The small-signal departures of each wire, over 20 Hz to 20 kHz: the
// largest lift and cut it makes against the plug-in's form, and its effect
// at a few frequencies.
TEST(WiredCircuit, SmallSignalDepartures) {
    const Setting settings[] = {{"defaults", 5, 5, 5, 3, 0},
                                {"bass 10, mid 0, treble 2, gain 6", 10, 0, 2, 6, 0},
                                {"bright, gain 3, treble 0", 5, 5, 0, 3, 1},
                                {"bright, gain 3, treble 5", 5, 5, 5, 3, 1},
                                {"bright, gain 3, treble 10", 5, 5, 10, 3, 1},
                                {"bright, gain 1", 2, 7, 8, 1, 1}};
    std::vector<double> hz = frequencies();
    const double marks[] = {20, 1000, 5000, 10000, 20000};
    for (double mark : marks)
        if (std::find(hz.begin(), hz.end(), mark) == hz.end())
            hz.insert(std::upper_bound(hz.begin(), hz.end(), mark), mark);
    // The wired response against the plug-in's form, in dB, by setting and wire.
    std::map<std::pair<std::string, std::string>, std::vector<double>> departures;
    std::printf("| setting | wire | 20 Hz | 1 kHz | 5 kHz | 10 kHz | 20 kHz | most lift | most cut |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Setting& setting : settings) {
        const std::vector<double> plugin = response(setting, circuit::kAsThePluginPlaysIt, hz);
        for (const Wiring& wiring : wirings()) {
            const std::vector<double> wired = response(setting, wiring.connections, hz);
            std::vector<double>& d = departures[{setting.name, wiring.name}];
            for (std::size_t k = 0; k < hz.size(); ++k)
                d.push_back(db(wired[k] / plugin[k]));
            const double lift = *std::max_element(d.begin(), d.end());
            const double cut = *std::min_element(d.begin(), d.end());
            std::string at;
            for (double mark : marks)
                at.append(" ")
                    .append(printed("%+.2f", d[std::find(hz.begin(), hz.end(), mark) - hz.begin()]))
                    .append(" |");
            std::printf("| %s | %s |%s %+.2f | %+.2f |\n", setting.name, wiring.name, at.c_str(), lift, cut);
            // Loading the plate with the output coupling can only take level
            // away; no wire leaves the response untouched everywhere or moves
            // it by more than a few decibels.
            if (wiring.connections.outputOnSecondPlate && !wiring.connections.toneStackOnFirstPlate) {
                EXPECT_LT(lift, 0.0) << setting.name;
            }
            EXPECT_LT(std::max(lift, -cut), 6.0) << setting.name << ", " << wiring.name;
        }
    }
    for (const std::vector<std::string>& row : readmeDepartures()) {
        ASSERT_GE(row.size(), 4u);
        if (!isFrequency(row[2]))
            continue;
        SCOPED_TRACE(row[0] + " | " + row[1] + " | " + row[2]);
        const auto found = departures.find({row[1], row[0]});
        ASSERT_NE(found, departures.end()) << "no such setting and wire";
        const double f = std::stod(row[2]) * (row[2].find("kHz") != std::string::npos ? 1000.0 : 1.0);
        const auto at = std::find(hz.begin(), hz.end(), f);
        ASSERT_NE(at, hz.end()) << "not a measured frequency";
        EXPECT_EQ(row[3], printed("%+.2f dB", found->second[at - hz.begin()]));
    }
}

// The large-signal departures: level, THD and the second harmonic of a
// 200 Hz sine after 0.3 s from rest, as in the plug-in's form and with each
// wire.
TEST(WiredCircuit, LargeSignalDepartures) {
    constexpr double kRate = 96000.0, kFrequency = 200.0, kDuration = 0.3;
    struct Drive {
        double amplitude;
        float gain;
    };
    // By input ("2 V, gain 3") and wire: the plug-in's form's figures and
    // the wired circuit's.
    std::map<std::pair<std::string, std::string>, std::pair<circuit::Harmonics, circuit::Harmonics>> figures;
    std::printf("| input | wire | level | THD | THD, plug-in's form | harmonic 2 |\n|---|---|---|---|---|---|\n");
    for (const Drive& drive : {Drive{0.5, 3}, Drive{2.0, 3}, Drive{8.0, 3}, Drive{0.2, 8}, Drive{1.5, 9.5f}}) {
        const Setting setting{"", 5, 5, 5, drive.gain, 0};
        const auto run = [&](const Connections& wiring) {
            const auto n = circuit::number;
            const std::string text =
                "* fernwick chain, large signal\n.options reltol=1e-6\n" +
                circuit::preampChain(setting, wiring,
                                     "VIN1 in1 0 dc 0 sin(0 " + n(drive.amplitude) + " " + n(kFrequency) + ")") +
                ".control\nset numdgt=16\ntran " + n(1.0 / kRate) + " " + n(kDuration) + " 0 " + n(1.0 / kRate) +
                "\nlinearize v(final)\nwrdata /dev/stdout v(final)\nquit 0\n.endc\n.end\n";
            std::vector<double> y = circuit::printedColumn(circuit::runSpice(text));
            EXPECT_GE(y.size(), static_cast<std::size_t>(kDuration * kRate));
            y.resize(static_cast<std::size_t>(kDuration * kRate));
            return circuit::harmonicsOf(y, kFrequency, kRate, 10);
        };
        char input[48];
        std::snprintf(input, sizeof input, "%g V, gain %g", drive.amplitude, drive.gain);
        const circuit::Harmonics plugin = run(circuit::kAsThePluginPlaysIt);
        for (const Wiring& wiring : wirings()) {
            const circuit::Harmonics wired = run(wiring.connections);
            figures[{input, wiring.name}] = {plugin, wired};
            std::printf("| %s | %s | %+.2f dB | %.2f %% | %.2f %% | %+.2f dB |\n", input, wiring.name,
                        db(wired.amplitude[1] / plugin.amplitude[1]), 100.0 * wired.thd(), 100.0 * plugin.thd(),
                        db(wired.amplitude[2] / plugin.amplitude[2]));
            // A plate that also drives the tone stack swings on a lower load
            // line: it distorts more, never less.
            if (wiring.connections.toneStackOnFirstPlate && drive.amplitude >= 2.0) {
                EXPECT_GT(wired.thd(), plugin.thd());
            }
        }
    }
    for (const std::vector<std::string>& row : readmeDepartures()) {
        ASSERT_GE(row.size(), 4u);
        if (isFrequency(row[2]))
            continue;
        SCOPED_TRACE(row[0] + " | " + row[1] + " | " + row[2]);
        const auto found = figures.find({row[1], row[0]});
        ASSERT_NE(found, figures.end()) << "no such input and wire";
        const auto& [plugin, wired] = found->second;
        if (row[2] == "level")
            EXPECT_EQ(row[3], printed("%+.2f dB", db(wired.amplitude[1] / plugin.amplitude[1])));
        else if (row[2] == "harmonic 2")
            EXPECT_EQ(row[3], printed("%+.2f dB", db(wired.amplitude[2] / plugin.amplitude[2])));
        else if (row[2] == "THD")
            EXPECT_EQ(row[3],
                      printed("%.2f %%", 100.0 * wired.thd()) + " against " + printed("%.2f %%", 100.0 * plugin.thd()));
        else
            ADD_FAILURE() << "a figure the tests do not measure";
    }
}

// The plug-in at 48 and 96 kHz beside the circuit in both forms, for the
// plots: nothing is held here that the other circuit tests do not hold.
TEST(WiredCircuit, ResponsesForThePlots) {
    const char* folder = std::getenv("FERNWICK_CIRCUIT_DATA");
    if (folder == nullptr || *folder == '\0')
        GTEST_SKIP() << "FERNWICK_CIRCUIT_DATA names no folder for the plots' data";
    ASSERT_NE(kit::builtPlugin().descriptor(), nullptr) << kit::builtPlugin().error();
    const std::string path = std::string(folder) + "/circuit_response.csv";
    std::ofstream csv(path);
    ASSERT_TRUE(csv.good()) << path;
    csv << "setting,rate_hz,frequency_hz,plugin_db,idealised_db,wired_db\n";
    const std::vector<double> hz = frequencies();
    for (const Setting& setting :
         {Setting{"defaults", 5, 5, 5, 3, 0}, Setting{"bright, gain 3, treble 10", 5, 5, 10, 3, 1}}) {
        const std::vector<double> idealised = response(setting, circuit::kAsThePluginPlaysIt, hz);
        const std::vector<double> wired = response(setting, circuit::kAsWired, hz);
        for (double rate : {48000.0, 96000.0})
            for (std::size_t k = 0; k < hz.size(); ++k)
                if (hz[k] < 0.45 * rate)
                    csv << '"' << setting.name << "\"," << rate << ',' << hz[k] << ','
                        << db(circuit::measuredGain(setting, hz[k], rate)) << ',' << db(idealised[k]) << ','
                        << db(wired[k]) << '\n';
    }
    std::printf("wrote %s\n", path.c_str());
}

} // namespace
} // namespace fernwick
