#pragma once

#include <cmath>

namespace fernwick::cabinets {

// A rigid circular piston of radius a in a baffle radiates, far away at an
// angle θ off its axis, in proportion to
//
//   D(θ) = 2 J1(x) / x,   x = k a sin θ,
//
// 1 on the axis and at low frequency, falling as the wavelength shrinks below
// the cone's size: off axis the highs go first, the more so the wider the
// angle, down to the first null at x = 3.83. D is real: past a null it turns
// negative, the next lobe in antiphase. J1 is the C library's (POSIX j1);
// below x = 1e-4 its series 1 - x²/8 is exact in double.
inline double pistonDirectivity(double ka, double sinAngle) {
    const double x = ka * sinAngle;
    if (std::fabs(x) < 1e-4)
        return 1.0 - x * x / 8.0;
    return 2.0 * ::j1(x) / x;
}

} // namespace fernwick::cabinets
