#pragma once

#include <cstddef>

namespace fernwick::cabinets {

// The paper cone stops moving as one piston. A cone is stiff against bending
// because its shape makes it: the hoop stiffness round each circle holds the
// slope. That lasts up to the cone's ring frequency, where a longitudinal
// wave in the paper crosses the rim's circumference in one period:
//
//   f_ring = c_L / (2π a),   c_L = sqrt(E / ρ)
//
// For pressed paper (E ≈ 2 GPa, ρ ≈ 500 kg/m³: c_L ≈ 2000 m/s) and a 12"
// cone (a = 0.125 m) that is about 2.5 kHz. Around it bending waves run out
// from the voice coil and stand on the cone between the coil and the
// surround: where the rim's ring moves with the centre the radiation adds (a
// peak), where against it the rings cancel (a dip). The paper's loss (loss
// factor η ≈ 0.1 to 0.3 with the surround's damping) keeps each to a Q of a
// few. Above about twice the ring frequency the waves die out before they
// reach the outer cone, only the part near the coil still moves, and the
// response falls steeply (a fourth-order low-pass: 24 dB per octave, on
// for ever, as the moving area keeps shrinking).
//
// The modes sit at ratios of f_ring; their places and sizes are the voicing
// of each cone (its paper, its ribs, its surround), chosen within the
// physics' bounds: a few peaks and dips between about 0.5 and 2 f_ring.
struct ConeMode {
    double ringRatio = 1.0; // the mode's frequency / f_ring
    double gainDb = 0.0;    // dB, positive for a peak (rings in phase), negative for a dip
    double q = 1.0;         // the mode's sharpness, 1 / η of the cone with its surround
};

inline constexpr std::size_t kMaxConeModes = 6;

struct ConeBreakup {
    double waveSpeed = 2000.0; // m/s, c_L in the cone's paper
    ConeMode modes[kMaxConeModes] = {};
    std::size_t modeCount = 0;
    double rollOffRatio = 2.0; // the fourth-order roll-off's corner / f_ring
};

double ringFrequency(const ConeBreakup& cone, double coneRadius);

// The radius of the part of the cone that still moves with the coil, which
// is what beams (piston_directivity.h): all of it up to the ring frequency,
// less above as the bending waves die out before the rim,
//
//   a_moving = a / sqrt(1 + (f / f_ring)²),
//
// half the cone at twice the ring frequency. So a guitar cone beams less in
// its break-up than a rigid piston of its size would, and has no sharp
// nulls off its axis there.
double movingRadius(double coneRadius, double ringFrequency, double frequency);

// |H(f)| of the cone's break-up: its modes and the roll-off above them.
double coneBreakupMagnitude(const ConeBreakup& cone, double coneRadius, double frequency);

} // namespace fernwick::cabinets
