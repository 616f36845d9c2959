#pragma once

#include <complex>
#include <cstddef>

#include "cabinets/microphone.h"
#include "cabinets/open_baffle.h"
#include "cabinets/sound_path.h"

namespace fernwick::cabinets {

// Where the cones sit on the baffle, in metres from the miked cone's centre
// (which is the first): x horizontal, y vertical.
struct DriverArray {
    struct Position {
        double x = 0.0;
        double y = 0.0;
    };
    Position positions[kMaxDrivers] = {};
    std::size_t count = 1;
};

// Every path from the cones to the capsule: each cone's front and, with an
// open back, its rear wave round both edges. Geometry only, so made once per
// cabinet and read at every frequency.
struct SoundField {
    SoundPath paths[kMaxSoundPaths] = {};
    std::size_t count = 0;
    double referenceDistance = 0.0; // m, the miked cone's front spreading distance
    double coneRadius = 0.0;        // m, the cone's radius as a piston
    double ringFrequency = 0.0;     // Hz, above which less of the cone beams; infinite for a rigid piston
};

SoundField soundField(const DriverArray& array, const OpenBack& back, const Microphone& microphone, double coneRadius,
                      double ringFrequency);

// The pressure the capsule turns into signal, every path summed with its
// spreading, delay, beaming and the cardioid's pickup:
//
//   F(f) = r0 Σ w D(θ) S(f) e^(-jk(ℓ - ℓ0)) / r · P(k, ρ, φ)
//
// relative to the miked cone's front alone, heard on its axis where the
// proximity effect has gone (r the path's spreading distance and r0 the
// miked front's, ℓ the path's length and ℓ0 the miked front's; D the
// beaming of the part of the cone still moving (cone_breakup.h) for a
// front, 1 for a rear wave; S the cabinet's shadow on
// a rear wave; P the cardioid's pickup with the wavefront's radius ρ). The
// other cones of an array add their own delayed, spread and beamed copies:
// in phase at low frequency (more bass), a comb where the path differences
// reach half a wavelength.
std::complex<double> fieldAtMicrophone(const SoundField& field, double frequency);

} // namespace fernwick::cabinets
