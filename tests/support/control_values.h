#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "engine/controls.h"

namespace fernwick::test {

// Every control's value in the host's units, in port order.
using ControlValues = std::array<float, kControlCount>;

// One control moved from its default.
struct ControlSetting {
    Control row;
    float value;
};

// The table's defaults with the named controls moved: a setting names only
// the knobs it turns, and a control it does not name sits at its default, as
// on a freshly instantiated plug-in.
inline ControlValues controlValues(std::initializer_list<ControlSetting> changes = {}) {
    ControlValues values{};
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        values[row] = kParameterTable[row].defaultValue;
    for (const ControlSetting& change : changes)
        values[change.row] = change.value;
    return values;
}

} // namespace fernwick::test
