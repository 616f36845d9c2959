#pragma once

#include "models/tone_stack_analog.h"
#include "numerics/ramped_biquad.h"

namespace fernwick {

// The denominator's real root nearest 0, the network's lowest pole (rad/s),
// and the number of Newton steps taken from 0 to reach it.
struct RealPole {
    double root = 0.0;
    int steps = 0;
};

// Newton's method on P(s) = 1 + den1 s + den2 s^2 + den3 s^3 from s = 0, until
// a step is at most 1e-13 of the root or after 60 steps. An RC network's poles
// are real and negative, so from 0 it walks down to the lowest one.
RealPole findRealPole(const AnalogCoefficients& analog);

// The tone stack as two ramped sections in series, designed from the network's
// exact third-order H(s) split at its lowest real pole x:
//
//   H(s) = [s / (s - x)] * [(num1 + num2 s + num3 s^2) / Q(s)],  P(s) = (s - x) Q(s)
//
// firstSection holds the zero at DC with the lowest pole, secondSection the
// other two poles; both by the bilinear transform at twice the sample rate,
// without prewarping. The second section's poles are clamped to within
// 0.99999 of the unit circle; that bites only at or next to the corner where
// the network drops to second order (bass 0 with mid 10) and one pole runs
// off to infinity, its image onto -1.
//
// The positions are the tapered pot positions, 0 to 1. update() runs at
// control rate in double precision and hands single-precision targets to the
// sections; it allocates nothing.
struct ToneStack {
    double sampleRate = 48000.0; // Hz, rate of the bilinear transform
    ToneStackComponents components;
    double bassPosition = 0.1;
    double midPosition = 0.1;
    double treblePosition = 0.1;
    RampedBiquad firstSection;
    RampedBiquad secondSection;

    // New target coefficients for both sections from the sample rate, the
    // components and the three positions; ramps or applies them according to
    // the sections' ramp lengths.
    void update();
};

} // namespace fernwick
