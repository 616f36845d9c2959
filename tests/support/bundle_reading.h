/*
 * Reduces a plug-in bundle on disk to plain C++ values that a test can compare; no lilv object
 * outlives the call. A private lilv world is filled from the one bundle and queried with URI
 * nodes, first for ports and then for presets, whose values travel through lilv's state and a
 * callback into a map. One URID map serves both ends, so the number it gives the float type is the
 * one the callback tests against. When the plug-in is not found, both lists stay empty.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

namespace fernwick::test {

// A control input port as the bundle's description gives it.
struct ControlPort {
    std::uint32_t index = 0;
    std::string symbol;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool toggled = false;
};

// A preset as a host applies it: the values lilv's state emits, by port symbol.
struct Preset {
    std::string uri;
    std::string label;
    std::map<std::string, float> values;
    std::vector<std::string> nonFloatValues; // symbols whose value was not a float
};

struct BundleReading {
    bool found = false; // the plug-in was in the bundle
    std::vector<ControlPort> controls;
    std::vector<Preset> presets;
};

// Reads one bundle with lilv, as a host does: the plug-in's control ports,
// then each preset the manifest relates to it, loaded and emitted through
// lilv's state. Nothing but this bundle is loaded.
inline BundleReading readBundle(const std::string& bundleDirectory, const std::string& pluginUri) {
    // The URID map a host hands to lilv's state: URIs numbered in order of
    // first use.
    struct UridMap {
        std::vector<std::string> uris;
        // The number is the list index plus one, because LV2 reserves 0 for no URID. The first URI
        // mapped gets 1, and asking for it again gives 1 again.
        static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
            auto& uris = static_cast<UridMap*>(handle)->uris;
            for (std::size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return static_cast<LV2_URID>(i + 1);
            uris.emplace_back(uri);
            return static_cast<LV2_URID>(uris.size());
        }
    } urids;
    LV2_URID_Map map{&urids, &UridMap::map};
    const LV2_URID floatType = UridMap::map(&urids, LV2_ATOM__Float);

    BundleReading reading;
    LilvWorld* world = lilv_world_new();
    // The trailing slash marks the URI as a directory, which lilv requires of a bundle and against
    // which relative URIs resolve.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (bundleDirectory + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, pluginUri.c_str());
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);

    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (plugin != nullptr) {
        reading.found = true;
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minima(count), maxima(count), defaults(count);
        // lilv fills an entry for each port, audio ports too, so these arrays go by port index and
        // not by place in controls.
        lilv_plugin_get_port_ranges_float(plugin, minima.data(), maxima.data(), defaults.data());
        for (std::uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (!lilv_port_is_a(plugin, port, controlClass) || !lilv_port_is_a(plugin, port, inputClass))
                continue;
            reading.controls.push_back({i, lilv_node_as_string(lilv_port_get_symbol(plugin, port)), minima[i],
                                        maxima[i], defaults[i], lilv_port_has_property(plugin, port, toggled)});
        }

        LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
        LILV_FOREACH(nodes, i, presets) {
            const LilvNode* node = lilv_nodes_get(presets, i);
            // A manifest usually just names a preset and points to its own file; until that is
            // loaded, label and values may be missing.
            lilv_world_load_resource(world, node);
            Preset preset;
            preset.uri = lilv_node_as_uri(node);
            if (LilvNode* name = lilv_world_get(world, node, label, nullptr)) {
                preset.label = lilv_node_as_string(name);
                lilv_node_free(name);
            }
            // Without a state the preset is still recorded, with no values.
            if (LilvState* state = lilv_state_new_from_world(world, &map, node)) {
                struct Sink {
                    Preset* preset;
                    LV2_URID floatType;
                } sink{&preset, floatType};
                lilv_state_emit_port_values(
                    state,
                    [](const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t type) {
                        Sink& into = *static_cast<Sink*>(data);
                        // An integer value is also four bytes long, so size alone would let its
                        // bits pass as a float; the type number tells them apart.
                        if (type == into.floatType && size == sizeof(float)) {
                            float v;
                            // The value comes as an untyped pointer, so it is copied out rather
                            // than read through a cast.
                            std::memcpy(&v, value, sizeof v);
                            into.preset->values[symbol] = v;
                        } else {
                            into.preset->nonFloatValues.emplace_back(symbol);
                        }
                    },
                    &sink);
                lilv_state_free(state);
            }
            reading.presets.push_back(preset);
        }
        lilv_nodes_free(presets);
    }

    // Nodes belong to the world and must go before it. The plugin pointer is the world's own and
    // is not freed here.
    for (LilvNode* node : {bundle, uri, presetClass, label, toggled, controlClass, inputClass})
        lilv_node_free(node);
    lilv_world_free(world);
    return reading;
}

} // namespace fernwick::test
