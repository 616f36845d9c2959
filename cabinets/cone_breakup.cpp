/*
 * Gives the cone's departure from a rigid piston, scaled throughout by its ring frequency: the
 * radius that still radiates, and the gain of its modes and roll-off.
 */
#include "cabinets/cone_breakup.h"

#include <cmath>
#include <numbers>

#include "cabinets/analog_sections.h"

namespace fernwick::cabinets {

double ringFrequency(const ConeBreakup& cone, double coneRadius) {
    return cone.waveSpeed / (2.0 * std::numbers::pi * coneRadius);
}

double movingRadius(double coneRadius, double ringFrequency, double frequency) {
    // An infinite ring frequency gives x = 0 and the full radius; at the ring frequency 0.125 m
    // shrinks to 0.088 m.
    const double x = frequency / ringFrequency;
    return coneRadius / std::sqrt(1.0 + x * x);
}

double coneBreakupMagnitude(const ConeBreakup& cone, double coneRadius, double frequency) {
    const double ring = ringFrequency(cone, coneRadius);
    double magnitude = 1.0;
    for (std::size_t m = 0; m < cone.modeCount; ++m) {
        const ConeMode& mode = cone.modes[m];
        // Overlapping modes multiply, so their dB gains add.
        magnitude *= resonanceMagnitude(frequency, mode.ringRatio * ring, mode.q, mode.gainDb);
    }
    // Fourth-order Butterworth: 1 / sqrt(1 + x^8).
    const double x = frequency / (cone.rollOffRatio * ring);
    // An octave above the corner x^8 = 256, about -24 dB.
    const double x2 = x * x;
    const double x4 = x2 * x2;
    return magnitude / std::sqrt(1.0 + x4 * x4);
}

} // namespace fernwick::cabinets
