// Loudspeaker-cabinet-like impulse responses for the tests, made the way an
// engineer sketches one: a cascade of the Audio EQ Cookbook's biquads
// (high-pass for the closed box's low-end roll-off, peaks for the cone's
// resonances and break-up, low-pass for the top octave the cone cannot
// follow) applied to a unit impulse in double precision. Independent of
// the code under test, and designed anew at each rate from the same
// frequencies, so one shape at two rates is one analog response.

#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace fernwick::test {

struct Biquad {
    double b0, b1, b2, a1, a2; // a0 = 1
};

// The cookbook's peaking equaliser: `gainDb` at `hz`, width Q.
inline Biquad peakingBiquad(double hz, double q, double gainDb, double rate) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos(w) / a0,
            (1.0 - alpha / a) / a0};
}

inline Biquad lowPassBiquad(double hz, double q, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

inline Biquad highPassBiquad(double hz, double q, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// The cascade's response to a unit impulse, `length` samples of it.
inline std::vector<double> cascadeResponse(const std::vector<Biquad>& cascade, std::size_t length) {
    std::vector<double> x(length, 0.0);
    if (length > 0)
        x[0] = 1.0;
    for (const Biquad& b : cascade) {
        double s1 = 0.0, s2 = 0.0;
        for (double& v : x) {
            const double y = b.b0 * v + s1;
            s1 = b.b1 * v - b.a1 * y + s2;
            s2 = b.b2 * v - b.a2 * y;
            v = y;
        }
    }
    return x;
}

// The cascade's frequency response at `hz`.
inline std::complex<double> cascadeAt(const std::vector<Biquad>& cascade, double hz, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> h = 1.0;
    for (const Biquad& b : cascade)
        h *= (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return h;
}

// Fourth-order Butterworth sections, as two biquads.
inline void addButterworth4(std::vector<Biquad>& cascade, bool highPass, double hz, double rate) {
    for (double q : {0.54119610014619698, 1.3065629648763766})
        cascade.push_back(highPass ? highPassBiquad(hz, q, rate) : lowPassBiquad(hz, q, rate));
}

// A bright closed-back cabinet, the microphone on the cone's axis: a
// break-up peak of +6 dB at 3.5 kHz, the top rolled off from 6.5 kHz.
inline std::vector<Biquad> brightCabinet(double rate) {
    std::vector<Biquad> c;
    addButterworth4(c, true, 80.0, rate);
    c.push_back(peakingBiquad(3500.0, 1.2, 6.0, rate));
    addButterworth4(c, false, 6500.0, rate);
    return c;
}

// A dark one, the microphone off axis: the box's low resonance up 5 dB at
// 110 Hz, everything above 2.8 kHz falling at 24 dB an octave.
inline std::vector<Biquad> darkCabinet(double rate) {
    std::vector<Biquad> c;
    addButterworth4(c, true, 70.0, rate);
    c.push_back(peakingBiquad(110.0, 2.0, 5.0, rate));
    addButterworth4(c, false, 2800.0, rate);
    return c;
}

// Between the two: presence at 2.5 kHz, roll-off from 5 kHz.
inline std::vector<Biquad> middleCabinet(double rate) {
    std::vector<Biquad> c;
    addButterworth4(c, true, 90.0, rate);
    c.push_back(peakingBiquad(2500.0, 1.2, 4.0, rate));
    addButterworth4(c, false, 5000.0, rate);
    return c;
}

// A nasal one: little below 400 Hz, a honk at 1 kHz.
inline std::vector<Biquad> honkingCabinet(double rate) {
    return {highPassBiquad(400.0, 0.7, rate), peakingBiquad(1000.0, 1.0, 6.0, rate), lowPassBiquad(3000.0, 0.7, rate)};
}

inline std::vector<float> asFloats(const std::vector<double>& samples, double scale = 1.0) {
    std::vector<float> floats(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        floats[i] = static_cast<float>(samples[i] * scale);
    return floats;
}

// The discrete-time Fourier transform of `samples` at `hz`, the phasor
// turned by multiplication (its error after a second of samples is near
// 1e-11, far below what any test here resolves).
inline std::complex<double> spectrumAt(const std::vector<float>& samples, double hz, double rate) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (float sample : samples) {
        sum += static_cast<double>(sample) * phasor;
        phasor *= turn;
    }
    return sum;
}

} // namespace fernwick::test
