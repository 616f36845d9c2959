#pragma once

#include <cmath>

#include "engine/fused_multiply_add.h"

namespace fernwick {

// One-pole smoother of one control value, in single precision.
//
// current(n) = target + (current(n-1) - target) * coefficient, with
// coefficient = e^(-1 / (timeMs/1000 * sampleRate)): after timeMs the value has
// covered 1 - 1/e of a step. Once the remaining distance is below 1e-7, or the
// step no longer changes the value, it lands exactly on the target and stays.
//
// The parameter setters write `target` between blocks; the engine calls `next`
// once per processed sample and reads `current`.
struct SmoothedParameter {
    float sampleRate = 48000.0f;     // Hz, rate at which next() is called
    float timeMs = 20.0f;            // ms, time constant
    float coefficient = 0.99895889f; // e^(-1/960), for the two fields above
    float target = 0.0f;
    float current = 0.0f;

    void setTime(float ms) {
        timeMs = ms;
        updateCoefficient();
    }

    void setSampleRate(float rate) {
        sampleRate = rate;
        updateCoefficient();
    }

    template <typename Fused = HardwareFusedMultiplyAdd>
    float next() {
        const float distance = current - target;
        const float candidate = Fused::apply(distance, coefficient, target);
        if (candidate == current || std::fabs(distance) < 1e-7f)
            current = target;
        else
            current = candidate;
        return current;
    }

    void snap() { current = target; }

private:
    void updateCoefficient() {
        // 999.99994f is 1/0.001 in single precision: the milliseconds are
        // turned into seconds inside the one division.
        coefficient = timeMs > 0.0f ? std::exp(-999.99994f / (sampleRate * timeMs)) : 0.0f;
    }
};

} // namespace fernwick
