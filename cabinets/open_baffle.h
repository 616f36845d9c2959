#pragma once

#include <cstddef>

#include "cabinets/microphone.h"
#include "cabinets/sound_path.h"

namespace fernwick::cabinets {

// An open back: the cone's rear radiates too, in antiphase to its front. The
// rear wave leaves through the open back, bends round the back edges of the
// side panels, runs along them and bends round the front edges of the
// baffle into the room, half round each side. At the capsule it meets the
// front wave delayed by the extra path Δ and inverted:
//
//   front - g e^(-jkΔ),   g < 1 for the longer path's spreading
//
// Far from the cabinet (g → 1) that is a dipole: below f ≈ c / (2Δ) the two
// cancel and the bass falls by 6 dB per octave on top of the cone's own
// resonance; above, the rear wave adds a comb ripple, peaks where Δ is an
// odd number of half wavelengths, dips where it is a whole number. Close to
// the cone g is small and the cancellation mild. The cabinet shadows the
// rear wave from wavelengths shorter than its depth: a first-order loss
// above c / (2π depth), so the ripple fades in the upper middle.
struct OpenBack {
    bool open = false;
    double depth = 0.0;     // m, front baffle to the open back: the side panels' depth
    double leftEdge = 0.0;  // m, the baffle's left edge, x from the miked cone's centre (negative)
    double rightEdge = 0.0; // m, the baffle's right edge, x from the miked cone's centre
};

// The frequency above which the cabinet shadows the rear wave.
double rearShadowCorner(const OpenBack& back);

// Writes the rear wave's paths from the cone centred at (x, y) on the baffle
// to the capsule, round each side edge, into out (room for 2); returns how
// many (0 for a closed box).
std::size_t rearWavePaths(const OpenBack& back, double x, double y, const MicrophonePosition& capsule, SoundPath* out);

} // namespace fernwick::cabinets
