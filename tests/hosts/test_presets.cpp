// The factory presets as hosts find and apply them: lilv reads them from the
// built bundle and emits their values, and the built library, opened through
// dlopen, plays the demo phrase with each; lv2info lists them; the README's
// table shows them.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/bundle_reading.h"
#include "tests/support/command_output.h"
#include "tests/support/factory_presets.h"
#include "tests/support/readme_table.h"
#include "tests/support/run_command.h"
#include "tests/support/symbol_playback.h"
#include "tests/support/turtle_triples.h"

namespace fernwick::test {

using namespace kit;
namespace {

const std::string kBundle = FERNWICK_BUNDLE_DIR;
const std::string kUri = FERNWICK_URI;

const BundleReading& bundle() {
    static const BundleReading reading = readBundle(kBundle, kUri);
    return reading;
}

// The control ports lilv reads from the bundle are the table's rows, in
// port order, with the table's symbols, ranges and defaults: what the
// presets below are held to is what the plug-in clamps to.
TEST(Presets, HostReadsTheTablesControls) {
    const BundleReading& reading = bundle();
    ASSERT_TRUE(reading.found) << kUri << " not in " << kBundle;
    ASSERT_EQ(reading.controls.size(), std::size_t{kControlCount});
    for (std::uint32_t row = 0; row < kControlCount; ++row) {
        const ParameterSpec& spec = kParameterTable[row];
        const ControlPort& port = reading.controls[row];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(port.index, spec.port);
        EXPECT_EQ(port.symbol, spec.name);
        EXPECT_EQ(port.minimum, spec.minimum);
        EXPECT_EQ(port.maximum, spec.maximum);
        EXPECT_EQ(port.defaultValue, spec.defaultValue);
        EXPECT_EQ(port.toggled, spec.target == switchPosition);
    }
}

TEST(Presets, EachSetsEveryControlWithinItsRange) {
    const BundleReading& reading = bundle();
    ASSERT_TRUE(reading.found) << kUri << " not in " << kBundle;
    ASSERT_EQ(reading.controls.size(), std::size_t{kControlCount});
    EXPECT_GE(reading.presets.size(), 5u);
    std::set<std::string> labels;
    for (const Preset& preset : reading.presets) {
        SCOPED_TRACE(preset.uri);
        EXPECT_FALSE(preset.label.empty());
        EXPECT_TRUE(labels.insert(preset.label).second) << "label used twice: " << preset.label;
        EXPECT_TRUE(preset.nonFloatValues.empty());
        // Every control and nothing else: a preset that left one out would
        // keep whatever the previous setting had there.
        EXPECT_EQ(preset.values.size(), reading.controls.size());
        for (const ControlPort& port : reading.controls) {
            const auto value = preset.values.find(port.symbol);
            ASSERT_NE(value, preset.values.end()) << port.symbol << " not set";
            EXPECT_GE(value->second, port.minimum) << port.symbol;
            EXPECT_LE(value->second, port.maximum) << port.symbol;
            if (port.toggled) {
                EXPECT_TRUE(value->second == 0.0f || value->second == 1.0f) << port.symbol << " " << value->second;
            }
        }
    }
}

// RMS of the plug-in's output, in dB, for the demo phrase (8 s at 48 kHz,
// peaks at -12 dBFS) with the controls at these values.
double phraseRmsDb(const std::vector<ControlPort>& controls, const std::map<std::string, float>& values) {
    const std::vector<float> output =
        playWithControls(builtPlugin().descriptor(), 48000.0, controls, values, kit::guitarPhrase(48000.0, 8.0));
    return output.empty() ? NAN : rmsDb(output.data(), output.data() + output.size());
}

// Switching presets must not jump in loudness: each preset's level control
// brings its output RMS to within 1.5 dB of the default settings'.
TEST(Presets, AreLevelMatchedToTheDefaultSettings) {
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const BundleReading& reading = bundle();
    ASSERT_TRUE(reading.found);
    std::map<std::string, float> defaults;
    for (const ParameterSpec& spec : kParameterTable)
        defaults[spec.name] = spec.defaultValue;
    const double reference = phraseRmsDb(reading.controls, defaults);
    ASSERT_TRUE(std::isfinite(reference));
    std::printf("%-18s %8s\n%-18s %8.2f\n", "setting", "RMS dB", "defaults", reference);
    ASSERT_FALSE(reading.presets.empty());
    for (const Preset& preset : reading.presets) {
        SCOPED_TRACE(preset.label);
        ASSERT_EQ(preset.values.size(), reading.controls.size());
        const double rms = phraseRmsDb(reading.controls, preset.values);
        std::printf("%-18s %8.2f  (%+.2f dB)\n", preset.label.c_str(), rms, rms - reference);
        EXPECT_NEAR(rms, reference, 1.5);
    }
}

// Hosts discover presets from the manifest alone, and read their values from
// the preset file only when one is chosen: a preset missing from either is
// lost or empty. Each plug-in of the bundle has its own preset file.
TEST(Presets, ManifestAndPresetFileNameTheSamePresets) {
    struct Plugin {
        std::string uri, presetFile;
        std::size_t fewest;
    };
    std::vector<Plugin> plugins = {{kUri, "presets.ttl", 5}};
    if (!std::string(FERNWICK_CABINET_URI).empty())
        plugins.push_back({FERNWICK_CABINET_URI, "cabinet-presets.ttl", 4});
    const std::vector<Triple> manifest = turtleTriples(kBundle + "/manifest.ttl");
    ASSERT_FALSE(manifest.empty());
    const std::string type = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";
    const std::string presetClass = "<http://lv2plug.in/ns/ext/presets#Preset>";
    const std::string appliesTo = "<http://lv2plug.in/ns/lv2core#appliesTo>";
    const std::string seeAlso = "<http://www.w3.org/2000/01/rdf-schema#seeAlso>";
    auto presetsIn = [&](const std::vector<Triple>& triples, const std::string& plugin) {
        std::set<std::string> found;
        for (const Triple& t : triples)
            if (t.predicate == type && t.object == presetClass &&
                objectsOf(triples, t.subject, appliesTo) == std::vector<std::string>{plugin})
                found.insert(t.subject);
        return found;
    };
    std::size_t everyPreset = 0;
    for (const Triple& t : manifest)
        everyPreset += t.predicate == type && t.object == presetClass;
    std::size_t claimed = 0;
    for (const Plugin& p : plugins) {
        SCOPED_TRACE(p.uri);
        const std::string plugin = "<" + p.uri + ">";
        const std::vector<Triple> presetFile = turtleTriples(kBundle + "/" + p.presetFile);
        ASSERT_FALSE(presetFile.empty());
        const std::set<std::string> listed = presetsIn(manifest, plugin);
        EXPECT_EQ(listed, presetsIn(presetFile, plugin));
        EXPECT_GE(listed.size(), p.fewest);
        claimed += listed.size();
        for (const std::string& preset : listed) {
            SCOPED_TRACE(preset);
            EXPECT_EQ(objectsOf(presetFile, preset, appliesTo), std::vector<std::string>{plugin});
            const std::vector<std::string> files = objectsOf(manifest, preset, seeAlso);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0], "<file://" + kBundle + "/" + p.presetFile + ">");
        }
    }
    EXPECT_EQ(claimed, everyPreset) << "a preset in the manifest applies to no plug-in of the bundle";
}

// lv2info's "Presets:" field, one label a line.
std::set<std::string> infoPresetLabels(const std::string& output) {
    std::set<std::string> labels;
    bool inside = false;
    for (const std::string& line : lines(output)) {
        const std::string text = trimmed(line);
        if (text.rfind("Presets:", 0) == 0) {
            inside = true;
            if (text != "Presets:")
                labels.insert(trimmed(text.substr(8)));
            continue;
        }
        // The field ends at a blank line or at the next "Name: value" field.
        if (inside && (text.empty() || (line.size() > 1 && line[0] == '\t' && line[1] != ' ')))
            break;
        if (inside)
            labels.insert(text);
    }
    return labels;
}

TEST(Presets, InfoListsThemByLabel) {
    const CommandResult result = runCommand({"lv2info", kUri}, {"LV2_PATH=" FERNWICK_LV2_PATH});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::set<std::string> expected;
    for (const Preset& preset : bundle().presets)
        expected.insert(preset.label);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(infoPresetLabels(result.output), expected) << result.output;
}

// A preset's value as the README writes it: knobs as plain numbers, a level
// in signed decibels with a true minus, a switch on or off.
std::string readmeValue(const ParameterSpec& spec, float value) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", std::fabs(static_cast<double>(value)));
    if (spec.target == switchPosition)
        return value != 0.0f ? "on" : "off";
    if (spec.target == decibels)
        return std::string(value > 0.0f ? "+" : value < 0.0f ? "\u2212" : "") + number + " dB";
    return (value < 0.0f ? "\u2212" : "") + std::string(number);
}

// What a user reads before opening a host is what the host applies: every
// preset has a row, labelled as the host lists it, with a column per control
// headed by its symbol capitalised, in port order.
// The copies of presets that the lilv-free tests drive the library with are
// the bundle's presets, value for value.
TEST(Presets, TestCopiesAreTheBundles) {
    const BundleReading& reading = bundle();
    ASSERT_TRUE(reading.found) << kUri << " not in " << kBundle;
    const struct {
        const char* label;
        const ControlValues& copy;
    } copies[] = {{"Clean", kClean}, {"Edge of Breakup", kEdgeOfBreakup}, {"Light Crunch", kLightCrunch}};
    for (const auto& [label, copy] : copies) {
        SCOPED_TRACE(label);
        const auto preset = std::find_if(reading.presets.begin(), reading.presets.end(),
                                         [&](const Preset& p) { return p.label == label; });
        ASSERT_NE(preset, reading.presets.end()) << "no preset of that name";
        for (std::uint32_t row = 0; row < kControlCount; ++row) {
            const auto value = preset->values.find(kParameterTable[row].name);
            ASSERT_NE(value, preset->values.end()) << kParameterTable[row].name;
            EXPECT_EQ(value->second, copy[row]) << kParameterTable[row].name;
        }
    }
}

TEST(Presets, ReadmeTableShowsTheBundlesValues) {
    const std::vector<std::vector<std::string>> table =
        readmeTable(FERNWICK_SOURCE_DIR "/README.md", "## Presets", {"Preset", "Bass"});
    ASSERT_FALSE(table.empty()) << "no table under \"## Presets\" in README.md";
    std::vector<std::string> columns = {"Preset"};
    for (const ParameterSpec& spec : kParameterTable) {
        std::string heading = spec.name;
        heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
        columns.push_back(heading);
    }
    ASSERT_GE(table[0].size(), columns.size());
    EXPECT_EQ(std::vector<std::string>(table[0].begin(), table[0].begin() + columns.size()), columns);
    std::map<std::string, std::vector<std::string>> rows;
    for (std::size_t r = 1; r < table.size(); ++r) {
        ASSERT_GE(table[r].size(), columns.size()) << "row " << r;
        EXPECT_TRUE(rows.emplace(table[r][0], table[r]).second) << "two rows for " << table[r][0];
    }
    const BundleReading& reading = bundle();
    ASSERT_FALSE(reading.presets.empty());
    EXPECT_EQ(rows.size(), reading.presets.size());
    for (const Preset& preset : reading.presets) {
        SCOPED_TRACE(preset.label);
        const auto row = rows.find(preset.label);
        ASSERT_NE(row, rows.end()) << "no row for the preset";
        for (std::size_t c = 0; c < kControlCount; ++c) {
            const ParameterSpec& spec = kParameterTable[c];
            ASSERT_EQ(preset.values.count(spec.name), 1u) << spec.name;
            EXPECT_EQ(row->second[c + 1], readmeValue(spec, preset.values.at(spec.name))) << columns[c + 1];
        }
    }
}

} // namespace
} // namespace fernwick::test
