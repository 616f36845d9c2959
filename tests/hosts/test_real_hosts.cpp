// The bundle as Debian's own LV2 tools see it: the validator, lv2ls, lv2info,
// lv2apply and lv2file, each run as a separate program with LV2_PATH pointing
// at the build.

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/bundle_reading.h"
#include "tests/support/command_output.h"
#include "tests/support/run_command.h"
#include "tests/support/symbol_playback.h"
#include "tests/support/turtle_triples.h"

namespace fernwick::test {

using namespace kit;
namespace {

const std::string kBundle = FERNWICK_BUNDLE_DIR;
const std::string kUri = FERNWICK_URI;
const std::string kCabinetUri = FERNWICK_CABINET_URI; // empty where the build has no cabinet
// Our bundle alone, or with the system's specifications so that class names
// resolve.
const std::string kOwnPath = "LV2_PATH=" FERNWICK_LV2_PATH;
const std::string kWithSystemPath = "LV2_PATH=" FERNWICK_LV2_PATH ":/usr/lib/lv2";

TEST(RealHosts, ValidatorReportsNothing) {
    std::vector<std::string> command = {"lv2_validate", kBundle + "/manifest.ttl", kBundle + "/fernwick.ttl",
                                        kBundle + "/presets.ttl"};
    if (!kCabinetUri.empty()) {
        command.push_back(kBundle + "/cabinet.ttl");
        command.push_back(kBundle + "/cabinet-presets.ttl");
        command.push_back(FERNWICK_SOURCE_DIR "/tests/hosts/pedalboard_vocabulary.ttl");
    }
    const CommandResult result = runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    bool summary = false;
    for (const std::string& line : lines(result.output)) {
        // Debian's validator always skips one file of the LV2 specification
        // itself; that is not about this bundle.
        if (line.rfind("Skipping file /usr/lib/lv2/", 0) == 0)
            continue;
        if (line.rfind("Found 0 errors among ", 0) == 0) {
            summary = true;
            continue;
        }
        ADD_FAILURE() << "validator: " << line;
    }
    EXPECT_TRUE(summary) << result.output;
}

// The preamp and, where the build has it, the cabinet: nothing else.
TEST(RealHosts, LsListsOnlyTheUris) {
    const CommandResult result = runCommand({"lv2ls"}, {kOwnPath});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kUri + "\n" + (kCabinetUri.empty() ? "" : kCabinetUri + "\n"));
}

// One "Port N:" block of lv2info's listing, field name to values.
using PortListing = std::map<std::string, std::vector<std::string>>;

std::map<int, PortListing> parsePorts(const std::string& output) {
    std::map<int, PortListing> ports;
    PortListing* port = nullptr;
    std::string field;
    for (const std::string& raw : lines(output)) {
        const std::string line = trimmed(raw);
        int index = 0;
        if (std::sscanf(line.c_str(), "Port %d:", &index) == 1) {
            port = &ports[index];
            field.clear();
            continue;
        }
        if (port == nullptr || line.empty())
            continue;
        const std::size_t colon = line.find(':');
        const bool startsField = raw.size() > 2 && raw[0] == '\t' && raw[1] == '\t' && raw[2] != ' ' &&
                                 raw[2] != '\t' && colon != std::string::npos;
        if (startsField) {
            field = line.substr(0, colon);
            (*port)[field].push_back(trimmed(line.substr(colon + 1)));
        } else if (!field.empty()) {
            (*port)[field].push_back(line);
        }
    }
    return ports;
}

bool has(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

TEST(RealHosts, InfoShowsThePortMapAndTheParameterTable) {
    const CommandResult result = runCommand({"lv2info", kUri}, {kWithSystemPath});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Class:             Simulator Plugin"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("http://lv2plug.in/ns/lv2core#hardRTCapable"), std::string::npos);
    EXPECT_EQ(result.output.find("Required Features"), std::string::npos);

    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    std::map<int, PortListing> ports = parsePorts(result.output);
    ASSERT_EQ(ports.size(), std::size_t{kPortCount}) << result.output;
    EXPECT_TRUE(has(ports[kPortInput]["Type"], lv2 + "AudioPort") && has(ports[kPortInput]["Type"], lv2 + "InputPort"));
    EXPECT_TRUE(has(ports[kPortOutput]["Type"], lv2 + "AudioPort") &&
                has(ports[kPortOutput]["Type"], lv2 + "OutputPort"));

    for (const ParameterSpec& spec : kParameterTable) {
        PortListing& port = ports[static_cast<int>(spec.port)];
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(has(port["Type"], lv2 + "ControlPort") && has(port["Type"], lv2 + "InputPort"));
        ASSERT_EQ(port["Symbol"].size(), 1u);
        EXPECT_EQ(port["Symbol"][0], spec.name);
        ASSERT_EQ(port["Minimum"].size(), 1u);
        ASSERT_EQ(port["Maximum"].size(), 1u);
        ASSERT_EQ(port["Default"].size(), 1u);
        EXPECT_EQ(std::stof(port["Minimum"][0]), spec.minimum);
        EXPECT_EQ(std::stof(port["Maximum"][0]), spec.maximum);
        EXPECT_EQ(std::stof(port["Default"][0]), spec.defaultValue);
        EXPECT_EQ(has(port["Properties"], lv2 + "toggled"), spec.target == switchPosition);
    }
}

TEST(RealHosts, DescriptionCarriesUnitsVersionsAndMaintainer) {
    // The description's triples, for what lv2info does not show.
    const std::vector<Triple> triples = turtleTriples(kBundle + "/fernwick.ttl");
    ASSERT_FALSE(triples.empty());
    const std::string plugin = "<" + kUri + ">";
    auto objects = [&](const std::string& subject, const std::string& predicate) {
        return objectsOf(triples, subject, predicate);
    };
    const std::string lv2 = "<http://lv2plug.in/ns/lv2core#";
    const std::string doap = "<http://usefulinc.com/ns/doap#";

    // The ports whose values the plug-in takes as decibels, and only they,
    // are in decibels.
    std::set<std::string> decibelSymbols, expected;
    for (const Triple& t : triples) {
        if (t.predicate == "<http://lv2plug.in/ns/extensions/units#unit>" &&
            t.object == "<http://lv2plug.in/ns/extensions/units#db>")
            for (const std::string& symbol : objects(t.subject, lv2 + "symbol>"))
                decibelSymbols.insert(symbol);
    }
    for (const ParameterSpec& spec : kParameterTable)
        if (spec.target == decibels)
            expected.insert(std::string(1, '"').append(spec.name).append(1, '"')); // as N-Triples quote it
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decibelSymbols, expected);

    // Hosts read the version from the minor and micro numbers: the build's
    // own, even for a release and odd for a development build.
    const std::string integer = "\"^^<http://www.w3.org/2001/XMLSchema#integer>";
    EXPECT_EQ(objects(plugin, lv2 + "minorVersion>"), std::vector<std::string>{"\"" FERNWICK_VERSION_MINOR + integer});
    EXPECT_EQ(objects(plugin, lv2 + "microVersion>"), std::vector<std::string>{"\"" FERNWICK_VERSION_MICRO + integer});
    EXPECT_EQ(objects(plugin, doap + "name>").size(), 1u);
    // Plug-in lists show the short description; tooltips show each port's comment.
    EXPECT_EQ(objects(plugin, doap + "shortdesc>").size(), 1u);
    const std::string rdfsComment = "<http://www.w3.org/2000/01/rdf-schema#comment>";
    std::size_t portCount = 0;
    for (const std::string& port : objects(plugin, lv2 + "port>")) {
        ++portCount;
        const std::vector<std::string> symbol = objects(port, lv2 + "symbol>");
        SCOPED_TRACE(symbol.empty() ? port : symbol[0]);
        const std::vector<std::string> comment = objects(port, rdfsComment);
        ASSERT_EQ(comment.size(), 1u);
        EXPECT_GT(comment[0].size(), 2u) << "an empty comment";
    }
    EXPECT_EQ(portCount, static_cast<std::size_t>(kPortCount));
    EXPECT_EQ(objects(plugin, doap + "license>").size(), 1u);
    // The maintainer belongs to the project; validators reject it on the plug-in.
    EXPECT_TRUE(objects(plugin, doap + "maintainer>").empty());
    const std::vector<std::string> project = objects(plugin, lv2 + "project>");
    ASSERT_EQ(project.size(), 1u);
    EXPECT_EQ(objects(project[0], doap + "maintainer>").size(), 1u);
}

bool writeWav(const std::string& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t written = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

std::vector<float> readWav(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    return samples;
}

TEST(RealHosts, ApplyProcessesAWavFile) {
    for (int rate : {48000, 44100}) {
        // Files of this run's own, so that a run beside another in the same
        // build folder does not read the other's.
        const std::string stem =
            std::string(FERNWICK_TEST_OUTPUT_DIR) + "/apply-" + std::to_string(getpid()) + "-" + std::to_string(rate);
        const std::string input = stem + "-in.wav";
        const std::string output = stem + "-out.wav";
        const std::vector<float> phrase = kit::guitarPhrase(rate, 2.0);
        ASSERT_TRUE(writeWav(input, phrase, rate));
        std::remove(output.c_str());
        const CommandResult result =
            runCommand({"lv2apply", "-i", input, "-o", output, "-c", kParameterTable[kGain].name, "8", "-c",
                        kParameterTable[kBright].name, "1", "-c", kParameterTable[kLevel].name, "-6", kUri},
                       {kOwnPath});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        int outputRate = 0;
        const std::vector<float> processed = readWav(output, outputRate);
        EXPECT_EQ(outputRate, rate);
        ASSERT_EQ(processed.size(), phrase.size());
        for (std::size_t i = 0; i < processed.size(); ++i)
            ASSERT_TRUE(std::isfinite(processed[i])) << "sample " << i;
        // A failed run leaves its files behind.
        if (!HasFailure()) {
            std::remove(input.c_str());
            std::remove(output.c_str());
        }
    }
}

// lv2file writes the controls after activate, before the first run: a file
// rendered with a preset starts at the preset, sample for sample what an
// instance activated with its values plays, from the first note on.
TEST(RealHosts, FileRenderedWithAPresetStartsAtIt) {
    const BundleReading reading = readBundle(kBundle, kUri);
    ASSERT_TRUE(reading.found);
    ASSERT_FALSE(reading.presets.empty());
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    constexpr int kRate = 48000;
    const std::string stem = std::string(FERNWICK_TEST_OUTPUT_DIR) + "/lv2file-" + std::to_string(getpid());
    const std::string input = stem + "-in.wav";
    const std::string output = stem + "-out.wav";
    const std::vector<float> phrase = kit::guitarPhrase(kRate, 1.0, 0.35f);
    ASSERT_TRUE(writeWav(input, phrase, kRate));
    for (const Preset& preset : reading.presets) {
        SCOPED_TRACE(preset.label);
        std::remove(output.c_str());
        const CommandResult result =
            runCommand({"lv2file", "-i", input, "-o", output, "-b", "256", "-P", preset.label, kUri}, {kOwnPath});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        int outputRate = 0;
        const std::vector<float> rendered = readWav(output, outputRate);
        EXPECT_EQ(outputRate, kRate);
        const std::vector<float> expected =
            playWithControls(builtPlugin().descriptor(), kRate, reading.controls, preset.values, phrase, 256);
        ASSERT_EQ(rendered.size(), expected.size());
        std::size_t first = 0;
        while (first < rendered.size() && rendered[first] == expected[first])
            ++first;
        EXPECT_EQ(first, rendered.size()) << "first different sample: " << first;
    }
    if (!HasFailure()) {
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
}

} // namespace
} // namespace fernwick::test
