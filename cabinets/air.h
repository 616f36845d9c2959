#pragma once

#include <numbers>

namespace fernwick::cabinets {

// Sound in air at 20 °C and sea level: c = sqrt(γ R T / M) = 343 m/s. Every
// length in the cabinets is in metres and every frequency in hertz, so a
// wavelength is kSpeedOfSound / f and a wavenumber k = 2π f / kSpeedOfSound.
inline constexpr double kSpeedOfSound = 343.0; // m/s

inline double wavenumber(double frequency) { return 2.0 * std::numbers::pi * frequency / kSpeedOfSound; }

} // namespace fernwick::cabinets
