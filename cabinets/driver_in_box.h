#pragma once

#include <cstddef>

#include "cabinets/driver.h"

namespace fernwick::cabinets {

// The box the drivers sit in. A closed box's air is a spring behind the
// cones, stiffer the smaller the box: with n drivers sharing volume Vb each
// cone sees Vb / n, and the compliance ratio α = n Vas / Vb raises the
// resonance and its Q alike (Thiele-Small, closed box):
//
//   fc = fs sqrt(1 + α),   Qtc = Qts sqrt(1 + α)
//
// An open back leaves the cones in free air (α = 0: fc = fs, Qtc = Qts); its
// rear wave is the open baffle's business (open_baffle.h). Below fc the cone's
// displacement is held by the stiffness and the pressure falls as a
// second-order high-pass; above it the moving mass controls the cone and the
// pressure response is flat.
//
// A closed box also rings: the standing wave between the baffle and the back
// panel, whose pressure peak at the baffle pushes on the cones, at
// f = c / (2 d) for inner depth d, damped by the box's lining into a small
// bump (modeGainDb at modeQ). An open back has no such mode.
struct Enclosure {
    bool closed = false;           // a sealed box; false for an open back
    double airVolume = 0.0;        // m³, Vb: the air inside, all drivers' share together (closed only)
    double innerDepth = 0.0;       // m, baffle to back panel inside (closed only)
    double standingWaveGainDb = 0; // dB, the depth mode's bump at the baffle
    double standingWaveQ = 1.0;    // the depth mode's Q, set by the lining's damping
};

// The resonance the cones settle to in their box.
struct BoxAlignment {
    double resonanceFrequency = 0.0; // Hz, fc
    double totalQ = 0.0;             // Qtc
};

BoxAlignment boxAlignment(const Driver& driver, std::size_t driverCount, const Enclosure& enclosure);

// |H(f)| of the cones' resonance in the box: the second-order high-pass at fc,
// Qtc.
double boxResonanceMagnitude(const BoxAlignment& alignment, double frequency);

// The depth mode's standing wave: its frequency c / (2 d), and its bump's
// magnitude at f (1 for an open back).
double standingWaveFrequency(const Enclosure& enclosure);
double standingWaveMagnitude(const Enclosure& enclosure, double frequency);

} // namespace fernwick::cabinets
