#pragma once

namespace fernwick {

// The capacitor through which the second stage's plate reaches whatever
// follows the preamp: 0.047 µF into a 1 MΩ load, a first-order high-pass at
// 1 / (2π RC) = 3.39 Hz. Without it the bias shift of asymmetric clipping
// (the grid conducting on one half-wave, the plate current cutting off on the
// other) would leave the preamp as DC and as slow thumps under every hard
// note.
//
// Discretised as y[n] = a (y[n-1] + x[n] - x[n-1]), a = RC / (RC + T), in
// double precision on the plate voltage's swing about its rest value, so an
// idle stage, whose swing is exactly 0, gives exactly 0. The state is the
// capacitor's voltage, v[n] = x[n] - y[n], so the step reads
// y[n] = a (x[n] - v[n-1]): the output is one difference and one product
// behind the plate's sample.
// reset() discharges the capacitor.
struct OutputCoupling {
    static constexpr double kCapacitor = 0.047e-6;              // F
    static constexpr double kLoad = 1.0e6;                      // Ω, the next stage's grid leak
    static constexpr double kTimeConstant = kCapacitor * kLoad; // s

    double coefficient = kTimeConstant / (kTimeConstant + 1.0 / 48000.0); // a
    double capacitorVoltage = 0.0;                                        // V, v[n-1]

    void setSampleRate(float rate) { coefficient = kTimeConstant / (kTimeConstant + 1.0 / static_cast<double>(rate)); }

    void reset() { capacitorVoltage = 0.0; }

    double process(double x) {
        const double y = coefficient * (x - capacitorVoltage);
        capacitorVoltage = x - y;
        return y;
    }
};

} // namespace fernwick
