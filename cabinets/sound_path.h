#pragma once

#include <cstddef>

namespace fernwick::cabinets {

// One way sound gets from a cone to the capsule, as the capsule hears it:
// straight from a cone's front, or from its rear round an edge of an open
// back. The field at the capsule is the sum over all of them
// (driver_array.h).
//
// A cone is no point. On its axis at distance z, at low frequency, a baffled
// piston of radius a gives p ∝ k (R - z) with R = sqrt(z² + a²), the distance
// to its rim; that is a point source's k a² / (2 ℓ) at ℓ = (z + R) / 2, and
// its gradient over its pressure is -1 / R where a point's is -1 / z. So a
// front's spreading is (z + R) / 2 and its wavefront's radius R: close to a
// 12" cone the proximity effect is that of a source 0.14 m away, not 0.06 m.
// Far off (z ≫ a) both are z.
struct SoundPath {
    double weight = 1.0;          // +1 for a cone's front; the rear wave is inverted and split between edges
    double length = 0.0;          // m, cone to capsule along the path: sets the delay
    double spreading = 0.0;       // m, the distance the pressure falls with as 1 / r
    double curvatureRadius = 0.0; // m, the wavefront's radius at the capsule, which sets the proximity effect
    double cosArrival = 1.0;      // cos of the angle between the capsule's axis and where the sound comes from
    double sinRadiation = 0.0;    // sin of the angle off the cone's axis the sound leaves at (the front's beaming)
    bool fromFront = true;        // the front beams as a piston; the rear wave is the open back's
    double shadowCorner = 0.0;    // Hz, the rear wave's loss round the cabinet (first order); 0 on the front
};

// A 4x12 with an open back would have 4 fronts and 8 rear paths.
inline constexpr std::size_t kMaxDrivers = 4;
inline constexpr std::size_t kMaxSoundPaths = 3 * kMaxDrivers;

} // namespace fernwick::cabinets
