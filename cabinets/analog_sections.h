#pragma once

#include <cmath>

namespace fernwick::cabinets {

// Magnitudes |H(jω)| of the analog sections the loudspeaker and the
// microphone are described with, at frequency f for a section tuned to f0
// (hertz). With x = f / f0:
//
//   second-order high-pass  s² / (s² + s ω0/Q + ω0²)      |H| = x² / sqrt((1 - x²)² + (x/Q)²)
//   second-order low-pass   ω0² / (s² + s ω0/Q + ω0²)     |H| = 1 / sqrt((1 - x²)² + (x/Q)²)
//   resonance (peak or dip) (s² + s A ω0/Q + ω0²) / (s² + s ω0/(A Q) + ω0²), A = 10^(dB/40):
//                           gain A² (the given decibels) at f0, unity far from it
//   first-order low-pass    1 / (1 + s/ω0)                |H| = 1 / sqrt(1 + x²)
//
// Each is minimum phase and written in real arithmetic; f = 0 gives the
// section's DC value.

inline double highPassMagnitude(double f, double f0, double q) {
    const double x = f / f0;
    const double x2 = x * x;
    return x2 / std::sqrt((1.0 - x2) * (1.0 - x2) + x2 / (q * q));
}

inline double lowPassMagnitude(double f, double f0, double q) {
    const double x = f / f0;
    const double x2 = x * x;
    return 1.0 / std::sqrt((1.0 - x2) * (1.0 - x2) + x2 / (q * q));
}

inline double resonanceMagnitude(double f, double f0, double q, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double x = f / f0;
    const double x2 = x * x;
    const double detuning = (1.0 - x2) * (1.0 - x2);
    const double numerator = detuning + x2 * (a / q) * (a / q);
    const double denominator = detuning + x2 / ((a * q) * (a * q));
    return std::sqrt(numerator / denominator);
}

inline double firstOrderLowPassMagnitude(double f, double f0) {
    const double x = f / f0;
    return 1.0 / std::sqrt(1.0 + x * x);
}

} // namespace fernwick::cabinets
