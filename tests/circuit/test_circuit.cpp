// The plug-in's circuit model against ngspice's solution of the same circuit,
// written from the same constants (circuit_netlist.h).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/pot_taper.h"
#include "tests/circuit/circuit_netlist.h"

namespace fernwick {
namespace {

struct SpiceRun {
    std::string log;
    std::map<std::string, std::vector<double>> values; // "name = value" lines, in order
};

// Runs ngspice in batch mode on the netlist and collects the printed values.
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
                                "i(vm2b) v(g1) v(g2)\nquit 0\n.endc\n.end\n";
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
    EXPECT_NEAR(single(run, "v(g2)"), 0.0, 1e-9);
}

} // namespace
} // namespace fernwick
