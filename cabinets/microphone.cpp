/*
 * Places the capsule before the miked cone and gives its two responses: the pickup of a wave by
 * arrival angle and curvature, which differs for each path, and the capsule's own magnitude, which
 * applies once to the whole.
 */
#include "cabinets/microphone.h"

#include <cmath>
#include <numbers>

#include "cabinets/analog_sections.h"

namespace fernwick::cabinets {

MicrophonePosition microphonePosition(const Microphone& microphone) {
    const double angle = microphone.offAxisDegrees * std::numbers::pi / 180.0;
    // At 0.05 m and 30° the capsule sits at x = 0.025, z = 0.043.
    return {microphone.distance * std::sin(angle), 0.0, microphone.distance * std::cos(angle)};
}

double cosineOffMicrophoneAxis(const MicrophonePosition& capsule, double x, double y, double z) {
    const double towardX = x - capsule.x;
    const double towardY = y - capsule.y;
    const double towardZ = z - capsule.z;
    // The point must not coincide with the capsule, nor the capsule with the origin, or the
    // quotient below divides by 0.
    const double toward = std::sqrt(towardX * towardX + towardY * towardY + towardZ * towardZ);
    const double fromOrigin = std::sqrt(capsule.x * capsule.x + capsule.y * capsule.y + capsule.z * capsule.z);
    // The axis points from the capsule to the origin: -capsule.
    return -(towardX * capsule.x + towardY * capsule.y + towardZ * capsule.z) / (toward * fromOrigin);
}

std::complex<double> cardioidPickup(double wavenumber, double curvatureRadius, double cosArrival) {
    // 1 + 1 / (jkρ) = 1 - j / (kρ)
    const double gradient = 0.5 * cosArrival;
    // Needs a wavenumber and radius above 0. With both factors' product at 0.5 on axis this is 1 -
    // j, 3 dB up.
    return {0.5 + gradient, -gradient / (wavenumber * curvatureRadius)};
}

double capsuleMagnitude(const Microphone& microphone, double frequency) {
    return highPassMagnitude(frequency, microphone.lowCorner, microphone.lowQ) *
           resonanceMagnitude(frequency, microphone.presenceFrequency, microphone.presenceQ,
                              microphone.presenceGainDb) *
           lowPassMagnitude(frequency, microphone.topCorner, microphone.topQ);
}

} // namespace fernwick::cabinets
