#pragma once

// What the built plug-in does to sines, measured as a host plays it: the
// figures the circuit tests set beside ngspice's.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"
#include "tests/circuit/preamp_chain.h"

namespace fernwick::circuit {

// The plug-in's output for `input` at `rate`, at the setting's knobs (level
// at its default), in blocks of 512 from activation.
inline std::vector<double> played(const Setting& setting, const std::vector<float>& input, double rate) {
    std::vector<float> output(input.size());
    kit::HostedInstance instance(kit::builtPlugin().descriptor(), rate);
    if (!instance.valid())
        return {};
    instance.controls[kBass] = setting.bass;
    instance.controls[kMid] = setting.mid;
    instance.controls[kTreble] = setting.treble;
    instance.controls[kGain] = setting.gain;
    instance.controls[kBright] = setting.bright;
    instance.activate();
    for (std::size_t done = 0; done < input.size(); done += 512) {
        const std::size_t size = std::min<std::size_t>(512, input.size() - done);
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(size));
    }
    return {output.begin(), output.end()};
}

// sin(2π f n / rate) for n < count, the phase kept exact over long signals.
inline std::vector<float> sine(double amplitude, double f, double rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * std::fmod(f * static_cast<double>(n), rate) / rate));
    return samples;
}

// The plug-in's gain for a 1 mV sine at f, after half a second for the
// cathode bypasses, the output coupling and the knobs to settle, over a
// quarter second, by projection on the sine and cosine of f. Frequencies
// with a whole number of cycles in a quarter second measure cleanly.
inline double measuredGain(const Setting& setting, double f, double rate) {
    constexpr double kAmplitude = 1e-3;
    const auto settle = static_cast<std::size_t>(rate / 2.0);
    const auto measured = static_cast<std::size_t>(rate / 4.0);
    const std::vector<double> output = played(setting, sine(kAmplitude, f, rate, settle + measured), rate);
    if (output.empty())
        return 0.0;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < measured; ++n) {
        const double cycles = std::fmod(f * static_cast<double>(n + settle), rate) / rate;
        sum += output[settle + n] * std::polar(1.0, -2.0 * std::numbers::pi * cycles);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(measured) / kAmplitude;
}

// Amplitudes of the fundamental f and its harmonics (index h is the h-th;
// index 0 unused) over the last `cycles` whole cycles of y, sampled at rate.
struct Harmonics {
    double amplitude[11] = {};
    // Harmonics 2 to 10 over the fundamental.
    double thd() const {
        double power = 0.0;
        for (int h = 2; h <= 10; ++h)
            power += amplitude[h] * amplitude[h];
        return std::sqrt(power) / amplitude[1];
    }
};

inline Harmonics harmonicsOf(const std::vector<double>& y, double f, double rate, int cycles) {
    Harmonics result;
    const auto count = static_cast<std::size_t>(std::lround(cycles * rate / f));
    if (y.size() < count)
        return result;
    const std::size_t begin = y.size() - count;
    for (int h = 1; h <= 10; ++h) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            sum += y[begin + i] * std::polar(1.0, -2.0 * std::numbers::pi * h * f * static_cast<double>(i) / rate);
        result.amplitude[h] = 2.0 * std::abs(sum) / static_cast<double>(count);
    }
    return result;
}

} // namespace fernwick::circuit
