#pragma once

#include <cmath>

#include "numerics/fused_multiply_add.h"

namespace fernwick {

// One-pole smoother of one control value, in single precision.
//
// current(n) = target + (current(n-1) - target) * coefficient, with
// coefficient = e^(-1 / (timeMs/1000 * sampleRate)): after timeMs the value has
// covered 1 - 1/e of a step. Once the remaining distance is below 1e-7, or the
// step no longer changes the value, it lands exactly on the target and stays.
//
// A glide up may take its own, longer time constant (riseTimeMs): the
// preamp's controls come up more slowly than they go down, so that when a
// preset trades one for another the loudness passes under both settings
// rather than over them (controls.h).
//
// The parameter setters write `target` between blocks; the engine calls `next`
// once per processed sample and reads `current`.
struct SmoothedParameter {
    float sampleRate = 48000.0f;         // Hz, rate at which next() is called
    float timeMs = 20.0f;                // ms, time constant of a glide down
    float riseTimeMs = 20.0f;            // ms, time constant of a glide up
    float coefficient = 0.99895889f;     // e^(-1/960), for the rate and timeMs
    float riseCoefficient = 0.99895889f; // the same for riseTimeMs
    float target = 0.0f;
    float current = 0.0f;

    // The time constant of both directions.
    void setTime(float ms) {
        timeMs = ms;
        riseTimeMs = ms;
        updateCoefficients();
    }

    // The time constant of a glide up alone.
    void setRiseTime(float ms) {
        riseTimeMs = ms;
        updateCoefficients();
    }

    template <typename Fused = HardwareFusedMultiplyAdd>
    float next() {
        const float distance = current - target;
        const float pole = distance < 0.0f ? riseCoefficient : coefficient;
        const float candidate = Fused::apply(distance, pole, target);
        if (candidate == current || std::fabs(distance) < 1e-7f)
            current = target;
        else
            current = candidate;
        return current;
    }

    void snap() { current = target; }

private:
    // 999.99994f is 1/0.001 in single precision: the milliseconds are turned
    // into seconds inside the one division.
    float coefficientFor(float ms) const { return ms > 0.0f ? std::exp(-999.99994f / (sampleRate * ms)) : 0.0f; }

    void updateCoefficients() {
        coefficient = coefficientFor(timeMs);
        riseCoefficient = coefficientFor(riseTimeMs);
    }
};

} // namespace fernwick
