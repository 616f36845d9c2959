#pragma once

#include <cstdint>

#include "numerics/biquad.h"
#include "numerics/fused_multiply_add.h"

namespace fernwick {

// A transposed direct form II section in single precision whose coefficients
// glide linearly to new targets instead of jumping.
//
// A ramp of length L started by setTargets moves the coefficients by one
// increment on each of the next L - 1 samples, and the L-th sample is filtered
// with the target set exactly (the accumulated rounding of the additions is
// discarded there). With rampLength 0 new targets take effect at once. The
// owners (tone stack, bright network) design coefficients in double precision
// at control rate and hand the rounded set to setTargets; process runs once per
// sample. The section relies on the caller's flush-to-zero mode for subnormal
// states.
struct RampedBiquad {
    BiquadCoefficients current;
    BiquadState state;
    BiquadCoefficients target;
    BiquadCoefficients increment;
    std::uint64_t rampLength = 0;  // samples per ramp; 0 applies targets at once
    std::uint64_t rampCounter = 0; // samples left in the running ramp; 0 when idle

    void setTargets(const BiquadCoefficients& coefficients) {
        target = coefficients;
        if (rampLength == 0) {
            current = coefficients;
            rampCounter = 0;
            return;
        }
        const float step = 1.0f / static_cast<float>(rampLength);
        increment.b0 = (target.b0 - current.b0) * step;
        increment.b1 = (target.b1 - current.b1) * step;
        increment.b2 = (target.b2 - current.b2) * step;
        increment.a1 = (target.a1 - current.a1) * step;
        increment.a2 = (target.a2 - current.a2) * step;
        rampCounter = rampLength;
    }

    // One sample: the ramp's step, then the filter with the coefficients it left.
    template <typename Fused = HardwareFusedMultiplyAdd>
    float process(float x) {
        if (rampCounter > 0)
            stepRamp();
        return state.filter<Fused>(current, x);
    }

    void stepRamp() {
        if (--rampCounter > 0) {
            current.b0 += increment.b0;
            current.b1 += increment.b1;
            current.b2 += increment.b2;
            current.a1 += increment.a1;
            current.a2 += increment.a2;
        } else {
            current = target;
        }
    }

    void snap() {
        current = target;
        rampCounter = 0;
    }

    void clearState() { state = {}; }

    void setRampLength(std::uint64_t length) { rampLength = length; }
};

} // namespace fernwick
