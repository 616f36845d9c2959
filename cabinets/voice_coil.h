#pragma once

#include <numbers>

#include "cabinets/analog_sections.h"
#include "cabinets/driver.h"

namespace fernwick::cabinets {

// Above the resonance the cone is mass controlled: its acceleration, and so
// the pressure it radiates, follows the force B l i, so the current in the
// voice coil. Driven by a voltage, the coil's resistance and inductance in
// series let less current through as the frequency rises,
//
//   i / v = 1 / (Re + jω Le),   a first-order low-pass at fe = Re / (2π Le),
//
// about 3 kHz for a guitar driver's 6.4 Ω and 0.35 mH. Relative to the
// current at low frequency (v / Re).
inline double voiceCoilCorner(const Driver& driver) {
    return driver.coilResistance / (2.0 * std::numbers::pi * driver.coilInductance);
}

inline double voiceCoilMagnitude(const Driver& driver, double frequency) {
    return firstOrderLowPassMagnitude(frequency, voiceCoilCorner(driver));
}

} // namespace fernwick::cabinets
