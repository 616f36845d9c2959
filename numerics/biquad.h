#pragma once

#include "numerics/fused_multiply_add.h"

namespace fernwick {

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). The leading 1 of the
// denominator is implied; a1 and a2 keep the signs they have there, so the
// filter subtracts them. A default set passes its input through unchanged.
struct BiquadCoefficients {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The two states of a transposed direct form II section, and one sample
// through it: the states are what the section remembers of the past, the
// coefficients come with each sample, so that a section whose coefficients
// glide and one whose coefficients stand filter with the same operations.
// Single precision; the fused multiply-adds round once.
struct BiquadState {
    float s1 = 0.0f;
    float s2 = 0.0f;

    template <typename Fused = HardwareFusedMultiplyAdd>
    float filter(const BiquadCoefficients& c, float x) {
        const float y = Fused::apply(x, c.b0, s1);
        const float u = Fused::apply(x, c.b1, s2);
        const float p = y * c.a2;
        s2 = Fused::apply(x, c.b2, -p);
        s1 = Fused::apply(-y, c.a1, u);
        return y;
    }
};

} // namespace fernwick
