/*
 * Sums what reaches the capsule from the cones, by front and rear paths, as one complex pressure.
 * soundField fixes the geometry into a list of paths; fieldAtMicrophone walks that list at each
 * frequency, adding real and imaginary parts so that paths reinforce or cancel. Both rely on the
 * miked cone's front being the first path, as it is the reference for level and delay.
 */
#include "cabinets/driver_array.h"

#include <cmath>

#include "cabinets/air.h"
#include "cabinets/cone_breakup.h"
#include "cabinets/piston_directivity.h"

namespace fernwick::cabinets {

namespace {

// Complex multiplication in real arithmetic: every value here is finite, and
// the operator's care for infinities is a call into the compiler's run-time.
std::complex<double> multiply(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

} // namespace

SoundField soundField(const DriverArray& array, const OpenBack& back, const Microphone& microphone, double coneRadius,
                      double ringFrequency) {
    SoundField field;
    const MicrophonePosition capsule = microphonePosition(microphone);
    field.coneRadius = coneRadius;
    field.ringFrequency = ringFrequency;
    // A count of 0 leaves no paths, and the field then sums to 0.
    for (std::size_t d = 0; d < array.count && d < kMaxDrivers; ++d) {
        const DriverArray::Position& cone = array.positions[d];
        const double dx = capsule.x - cone.x;
        const double dy = capsule.y - cone.y;
        const double distance = std::sqrt(dx * dx + dy * dy + capsule.z * capsule.z);
        SoundPath& front = field.paths[field.count++];
        front.weight = 1.0;
        const double toRim = std::sqrt(distance * distance + coneRadius * coneRadius);
        front.length = distance;
        // The mean of the distances to the cone's centre and rim, so that the level stays finite
        // close up: at 0.05 m from a 0.125 m cone the rim is 0.135 m away and the spreading
        // distance 0.092 m.
        front.spreading = 0.5 * (distance + toRim);
        front.curvatureRadius = toRim;
        if (d == 0)
            field.referenceDistance = front.spreading;
        front.cosArrival = cosineOffMicrophoneAxis(capsule, cone.x, cone.y, 0.0);
        // The sine of the angle off this cone's own axis: 0 straight ahead.
        front.sinRadiation = std::sqrt(dx * dx + dy * dy) / distance;
        front.fromFront = true;
        front.shadowCorner = 0.0;
        // Rear paths go into the slots after this cone's front, and the number returned moves the
        // count past them.
        field.count += rearWavePaths(back, cone.x, cone.y, capsule, field.paths + field.count);
    }
    return field;
}

std::complex<double> fieldAtMicrophone(const SoundField& field, double frequency) {
    const double k = wavenumber(frequency);
    const double ka = k * movingRadius(field.coneRadius, field.ringFrequency, frequency);
    double sumReal = 0.0;
    double sumImag = 0.0;
    for (std::size_t p = 0; p < field.count; ++p) {
        const SoundPath& path = field.paths[p];
        // The miked front comes out at exactly 1 before beaming; a path with twice its spreading
        // distance starts at half.
        double amplitude = path.weight * field.referenceDistance / path.spreading;
        // Only the extra length over the miked front turns the phase, so that path has none and
        // the response carries no common delay.
        const std::complex<double> delay = std::polar(1.0, -k * (path.length - field.paths[0].length));
        std::complex<double> term = multiply(delay, cardioidPickup(k, path.curvatureRadius, path.cosArrival));
        if (path.fromFront) {
            amplitude *= pistonDirectivity(ka, path.sinRadiation);
        } else {
            // 1 / (1 + j f / fs)
            const double x = frequency / path.shadowCorner;
            // Multiplied out by the conjugate: (1 - jx) / (1 + x²). At the corner, x = 1, this is
            // 0.5 - 0.5j, 3 dB down and 45° late.
            term = multiply(term, std::complex<double>(1.0 / (1.0 + x * x), -x / (1.0 + x * x)));
        }
        sumReal += amplitude * term.real();
        sumImag += amplitude * term.imag();
    }
    return {sumReal, sumImag};
}

} // namespace fernwick::cabinets
