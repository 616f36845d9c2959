#pragma once

#include <complex>

namespace fernwick::cabinets {

// The dynamic cardioid microphone in front of the cabinet.
//
// Placement: the capsule sits `distance` from the miked cone's acoustic
// centre (a point at the middle of the cone, a few centimetres behind the
// grille cloth), on a line `offAxisDegrees` off the cone's axis towards +x
// (the baffle's horizontal), and points at that centre. Moving it off axis
// hears the cone's directivity (piston_directivity.h).
//
// Capsule: its response to a plane wave on its axis, relative to 1 kHz. The
// diaphragm's resonance on its suspension, heavily damped by the capsule's
// acoustic resistance, holds the low end up to about lowCorner (a
// second-order high-pass); the diaphragm with the cavity under the grille
// rings at presenceFrequency (the presence peak); the moving mass takes the
// top off above topCorner (a second-order low-pass, falling on for ever).
struct Microphone {
    double distance = 0.05;            // m, acoustic centre to capsule
    double offAxisDegrees = 0.0;       // degrees off the cone's axis
    double lowCorner = 70.0;           // Hz
    double lowQ = 0.55;                //
    double presenceFrequency = 5000.0; // Hz
    double presenceGainDb = 5.0;       // dB
    double presenceQ = 1.4;            //
    double topCorner = 13000.0;        // Hz
    double topQ = 0.7;                 //
};

// Where the capsule is, in metres, with the miked cone's acoustic centre at
// the origin, the baffle in the plane z = 0 and the room at z > 0.
struct MicrophonePosition {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

MicrophonePosition microphonePosition(const Microphone& microphone);

// The cosine of the angle between the capsule's axis (pointing at the
// origin) and the direction from the capsule to the point (x, y, z).
double cosineOffMicrophoneAxis(const MicrophonePosition& capsule, double x, double y, double z);

// A cardioid is half pressure and half pressure gradient. From a spherical
// wave p = e^(-jkρ) / ρ arriving at angle φ to its axis, the gradient element
// sees cos φ ∂p/∂ρ = -jk p cos φ (1 + 1 / (jkρ)); relative to a plane wave on
// axis the capsule gives
//
//   P = 1/2 + 1/2 cos φ (1 + 1 / (jkρ)),
//
// whose 1 / (jkρ) is the proximity effect: close to the source the bass rises
// by |1 + 1 / (2jkρ)| on axis, 3 dB where kρ = 1/2 (about 270 Hz at 10 cm,
// 550 Hz at 5 cm), then 6 dB per octave down. A wave from the side (φ = 90°)
// meets the pressure half alone.
std::complex<double> cardioidPickup(double wavenumber, double curvatureRadius, double cosArrival);

// |H(f)| of the capsule's own response to a plane wave on its axis.
double capsuleMagnitude(const Microphone& microphone, double frequency);

} // namespace fernwick::cabinets
