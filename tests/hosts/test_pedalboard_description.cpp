// What pedalboard devices with a web interface read of the bundle, besides
// the LV2 description: the brand and label of their lists, the modgui
// description of the pedal they draw, and the step counts their encoders use.
// Read with Debian's serdi from the built bundle.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/support/turtle_triples.h"

namespace fernwick::test {
namespace {

const std::string kBundle = FERNWICK_BUNDLE_DIR;
const std::string kPlugin = "<" FERNWICK_URI ">";
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kMod = "http://moddevices.com/ns/mod#";
const std::string kModgui = "http://moddevices.com/ns/modgui#";

std::string iri(const std::string& base, const std::string& name) { return "<" + base + name + ">"; }

// The text of an N-Triples literal ("text" or "text"^^<type>).
std::string literal(const std::string& object) {
    const std::size_t end = object.find('"', 1);
    return object.size() > 1 && object[0] == '"' && end != std::string::npos ? object.substr(1, end - 1) : "";
}

std::string only(const std::vector<std::string>& values) { return values.size() == 1 ? values[0] : ""; }

std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xc0) != 0x80;
    return count;
}

struct PortRow {
    int index = -1;
    std::string symbol, name;
    std::vector<std::string> types;
    std::string node;
};

// The lv2:port entries of the plug-in, in the order of their lv2:index.
std::vector<PortRow> lv2Ports(const std::vector<Triple>& triples) {
    std::map<int, PortRow> ports;
    for (const std::string& node : objectsOf(triples, kPlugin, iri(kLv2, "port"))) {
        PortRow row;
        row.node = node;
        row.index = std::stoi(literal(only(objectsOf(triples, node, iri(kLv2, "index")))));
        row.symbol = literal(only(objectsOf(triples, node, iri(kLv2, "symbol"))));
        row.name = literal(only(objectsOf(triples, node, iri(kLv2, "name"))));
        row.types = objectsOf(triples, node, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>");
        ports[row.index] = row;
    }
    std::vector<PortRow> ordered;
    for (const auto& [index, row] : ports)
        ordered.push_back(row);
    return ordered;
}

bool isControl(const PortRow& port) {
    for (const std::string& type : port.types)
        if (type == iri(kLv2, "ControlPort"))
            return true;
    return false;
}

TEST(PedalboardDescription, BrandAndLabelFitTheDevicesLists) {
    const std::vector<Triple> modgui = turtleTriples(kBundle + "/modgui.ttl");
    ASSERT_FALSE(modgui.empty()) << "modgui.ttl not read";
    const std::string brand = literal(only(objectsOf(modgui, kPlugin, iri(kMod, "brand"))));
    const std::string label = literal(only(objectsOf(modgui, kPlugin, iri(kMod, "label"))));
    EXPECT_EQ(brand, "fernwick");
    EXPECT_FALSE(label.empty());
    EXPECT_LE(characters(brand), 16u) << brand;
    EXPECT_LE(characters(label), 16u) << label;
    const std::string gui = only(objectsOf(modgui, kPlugin, iri(kModgui, "gui")));
    ASSERT_FALSE(gui.empty()) << "no modgui:gui";
    EXPECT_EQ(literal(only(objectsOf(modgui, gui, iri(kModgui, "brand")))), brand);
    EXPECT_EQ(literal(only(objectsOf(modgui, gui, iri(kModgui, "label")))), label);
    // The manifest leads hosts to it.
    const std::vector<Triple> manifest = turtleTriples(kBundle + "/manifest.ttl");
    const std::vector<std::string> seeAlso =
        objectsOf(manifest, kPlugin, "<http://www.w3.org/2000/01/rdf-schema#seeAlso>");
    EXPECT_NE(std::find(seeAlso.begin(), seeAlso.end(), "<file://" + kBundle + "/modgui.ttl>"), seeAlso.end());
}

// One modgui:port per row of the table, in port order, each with the
// control's own symbol and name, and its place in that order as its index.
TEST(PedalboardDescription, ControlsInPortOrder) {
    const std::vector<Triple> modgui = turtleTriples(kBundle + "/modgui.ttl");
    const std::vector<Triple> plugin = turtleTriples(kBundle + "/fernwick.ttl");
    ASSERT_FALSE(modgui.empty());
    ASSERT_FALSE(plugin.empty());
    std::vector<PortRow> controls;
    for (const PortRow& port : lv2Ports(plugin))
        if (isControl(port))
            controls.push_back(port);
    ASSERT_EQ(controls.size(), std::size_t{kControlCount});
    for (std::uint32_t row = 0; row < kControlCount; ++row) {
        EXPECT_EQ(controls[row].index, static_cast<int>(kParameterTable[row].port));
        EXPECT_EQ(controls[row].symbol, kParameterTable[row].name);
    }

    const std::string gui = only(objectsOf(modgui, kPlugin, iri(kModgui, "gui")));
    std::map<int, PortRow> listed;
    for (const std::string& node : objectsOf(modgui, gui, iri(kModgui, "port"))) {
        PortRow row;
        row.index = std::stoi(literal(only(objectsOf(modgui, node, iri(kLv2, "index")))));
        row.symbol = literal(only(objectsOf(modgui, node, iri(kLv2, "symbol"))));
        row.name = literal(only(objectsOf(modgui, node, iri(kLv2, "name"))));
        EXPECT_TRUE(listed.emplace(row.index, row).second) << "index " << row.index << " twice";
    }
    ASSERT_EQ(listed.size(), controls.size());
    for (std::size_t k = 0; k < controls.size(); ++k) {
        SCOPED_TRACE(controls[k].symbol);
        const auto row = listed.find(static_cast<int>(k));
        ASSERT_NE(row, listed.end()) << "no modgui:port with index " << k;
        EXPECT_EQ(row->second.symbol, controls[k].symbol);
        EXPECT_EQ(row->second.name, controls[k].name);
    }
}

// Every file the description names is in the bundle, and inside it.
TEST(PedalboardDescription, FilesItNamesAreInTheBundle) {
    const std::vector<Triple> modgui = turtleTriples(kBundle + "/modgui.ttl");
    const std::string gui = only(objectsOf(modgui, kPlugin, iri(kModgui, "gui")));
    ASSERT_FALSE(gui.empty());
    const std::string prefix = "<file://" + kBundle + "/modgui";
    for (const char* property : {"resourcesDirectory", "iconTemplate", "stylesheet", "screenshot", "thumbnail"}) {
        SCOPED_TRACE(property);
        const std::string object = only(objectsOf(modgui, gui, iri(kModgui, property)));
        ASSERT_EQ(object.rfind(prefix, 0), 0u) << object;
        const std::string path = object.substr(8, object.size() - 9);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        if (std::string(property) == "resourcesDirectory")
            EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        else
            EXPECT_GT(std::filesystem::file_size(path), 0u) << path;
    }
}

// The step an encoder takes over a control, by what the control is: a tenth
// on a numbered knob (0 to 10, or 11), half a decibel on a level; 0 for a
// switch, a toggle, which encoders flip.
double encoderStep(const ParameterSpec& spec) {
    if (spec.target == switchPosition)
        return 0.0;
    return spec.target == decibels ? 0.5 : 0.1;
}

TEST(PedalboardDescription, EncoderStepsAPlayerWouldChoose) {
    const std::vector<Triple> plugin = turtleTriples(kBundle + "/fernwick.ttl");
    const std::string steps = "<http://lv2plug.in/ns/ext/port-props#rangeSteps>";
    std::map<std::string, double> step;
    for (const ParameterSpec& spec : kParameterTable)
        if (encoderStep(spec) > 0.0)
            step[spec.name] = encoderStep(spec);
    std::size_t seen = 0;
    for (const PortRow& port : lv2Ports(plugin)) {
        if (!isControl(port))
            continue;
        SCOPED_TRACE(port.symbol);
        const std::vector<std::string> count = objectsOf(plugin, port.node, steps);
        const auto wanted = step.find(port.symbol);
        if (wanted == step.end()) {
            EXPECT_TRUE(count.empty()) << "a toggle has no steps";
            const std::vector<std::string> properties = objectsOf(plugin, port.node, iri(kLv2, "portProperty"));
            EXPECT_NE(std::find(properties.begin(), properties.end(), iri(kLv2, "toggled")), properties.end());
            continue;
        }
        ++seen;
        ASSERT_EQ(count.size(), 1u);
        const double minimum = std::stod(literal(only(objectsOf(plugin, port.node, iri(kLv2, "minimum")))));
        const double maximum = std::stod(literal(only(objectsOf(plugin, port.node, iri(kLv2, "maximum")))));
        const double positions = std::stod(literal(count[0]));
        // rangeSteps counts the positions, both ends included.
        EXPECT_NEAR((maximum - minimum) / (positions - 1.0), wanted->second, 1e-9);
    }
    EXPECT_EQ(seen, step.size());
}

} // namespace
} // namespace fernwick::test
