// Three of the factory presets, for the tests that drive the library without
// lilv: the cleanest and the two most driven, in the host's units.
// Presets.TestCopiesAreTheBundles holds them to the bundle's presets as lilv
// reads them, so a retuned preset cannot leave a stale copy here.

#pragma once

#include "tests/support/control_values.h"

namespace fernwick::test {

inline const ControlValues kClean = controlValues({{kMid, 4.5f}, {kGain, 2}, {kLevel, 5}});
inline const ControlValues kEdgeOfBreakup =
    controlValues({{kBass, 5.5f}, {kMid, 6.5f}, {kGain, 9.5f}, {kLevel, -26.5f}});
inline const ControlValues kLightCrunch = controlValues({{kBass, 4.5f}, {kMid, 4}, {kGain, 11}, {kLevel, -30}});

// The settings the cabinets' corpus tests play each signal at, by name: the
// defaults, the cleanest preset and the two most driven.
struct NamedControls {
    const char* name;
    ControlValues controls;
};
inline const NamedControls kCorpusSettings[] = {
    {"defaults", controlValues()},
    {"Clean", kClean},
    {"Edge of Breakup", kEdgeOfBreakup},
    {"Light Crunch", kLightCrunch},
};

} // namespace fernwick::test
