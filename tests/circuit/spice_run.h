#pragma once

// ngspice run unattended on a netlist, and what it printed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fernwick::circuit {

struct SpiceRun {
    std::string log;
    std::map<std::string, std::vector<double>> values; // "name = value" lines, in order
};

// The netlist solved by ngspice, unattended, and the values it printed.
// A run that did not converge can still print numbers (zeros or the last
// iterate): any sign of trouble in its log fails the test.
inline SpiceRun runSpice(const std::string& netlist) {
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

inline double single(const SpiceRun& run, const std::string& key) {
    const auto found = run.values.find(key);
    if (found == run.values.end() || found->second.size() != 1) {
        ADD_FAILURE() << "ngspice printed no single " << key << ":\n" << run.log;
        return std::nan("");
    }
    return found->second.front();
}

inline const std::string kTightOptions = ".options reltol=1e-12 abstol=1e-18 vntol=1e-12 gmin=1e-24 itl1=500\n";

// The numbers of a wrdata table ngspice wrote to its log: the second
// column of every line that holds two numbers.
inline std::vector<double> printedColumn(const SpiceRun& run) {
    std::vector<double> values;
    std::istringstream lines(run.log);
    for (std::string line; std::getline(lines, line);) {
        double t = 0.0, v = 0.0;
        if (std::sscanf(line.c_str(), " %lf %lf", &t, &v) == 2)
            values.push_back(v);
    }
    return values;
}

} // namespace fernwick::circuit
