// The guitar phrase that tests, benchmarks and the demo play: plucked strings
// back to back, never silent. For a given rate, length and peak it is the same
// samples on every machine, so outputs recorded from it (the golden hashes,
// the corpus, the benchmarks' input) stay comparable; changing it changes
// all of those.

#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace fernwick::kit {

// A short guitar-like phrase: plucked strings (Karplus-Strong), a strummed
// chord and single notes, each decaying, played back to back so the signal is
// never silent. Deterministic; the peak is normalised to peakAmplitude.
inline std::vector<float> guitarPhrase(double sampleRate, double seconds, float peakAmplitude = 0.25f) {
    struct Note {
        double start;     // s
        double frequency; // Hz
        double velocity;
    };
    // E minor strum, then a short line, then an open A chord, repeated.
    static constexpr Note kPattern[] = {
        {0.00, 82.41, 1.0},  {0.02, 123.47, 0.9}, {0.04, 164.81, 0.8}, {0.06, 196.00, 0.8}, {0.08, 246.94, 0.7},
        {0.10, 329.63, 0.7}, {1.00, 196.00, 0.9}, {1.25, 220.00, 0.8}, {1.50, 246.94, 0.9}, {1.75, 293.66, 1.0},
        {2.00, 110.00, 1.0}, {2.02, 164.81, 0.9}, {2.04, 220.00, 0.8}, {2.06, 277.18, 0.8}, {2.08, 329.63, 0.7},
        {3.00, 146.83, 1.0}, {3.30, 220.00, 0.9}, {3.60, 293.66, 0.9}, {3.80, 369.99, 1.0},
    };
    constexpr double kPatternSeconds = 4.0;

    const std::size_t length = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    std::vector<double> mix(length, 0.0);
    std::uint32_t noise = 0x2545f491u;
    auto nextNoise = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    };

    for (double offset = 0.0; offset < seconds; offset += kPatternSeconds) {
        for (const Note& note : kPattern) {
            const std::size_t begin = static_cast<std::size_t>((offset + note.start) * sampleRate);
            if (begin >= length)
                continue;
            // One string: a delay line of one period, excited with a burst of
            // low-passed noise, fed back through a two-point average with loss.
            const std::size_t period = static_cast<std::size_t>(sampleRate / note.frequency);
            std::vector<double> line(period);
            double smoothed = 0.0;
            for (double& value : line) {
                smoothed = 0.6 * smoothed + 0.4 * nextNoise();
                value = smoothed * note.velocity;
            }
            const double loss = std::pow(0.001, 1.0 / (3.0 * note.frequency)); // -60 dB in ~3 s
            std::size_t position = 0;
            for (std::size_t i = begin; i < length; ++i) {
                const std::size_t next = (position + 1) % period;
                const double out = line[position];
                line[position] = loss * 0.5 * (line[position] + line[next]);
                position = next;
                mix[i] += out;
            }
        }
    }

    double peak = 0.0;
    for (double value : mix)
        peak = std::fmax(peak, std::fabs(value));
    std::vector<float> phrase(length);
    const double scale = peak > 0.0 ? peakAmplitude / peak : 0.0;
    for (std::size_t i = 0; i < length; ++i)
        phrase[i] = static_cast<float>(mix[i] * scale);
    return phrase;
}

} // namespace fernwick::kit
