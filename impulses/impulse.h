// An impulse response as the cabinet plays it: mono samples at one rate,
// owned. Built on the worker thread, moved into place, freed where the plug-in
// frees what it no longer plays; never copied, so a second of samples is
// never duplicated behind the host's back.

#pragma once

#include <cstddef>

namespace fernwick::impulses {

// The longest impulse response the cabinet plays: a loudspeaker in its box
// has rung out long before, and what a longer file holds after it is the
// room's reverberation, which is not the cabinet's to play.
inline constexpr double kLongestImpulseSeconds = 1.0;

struct Impulse {
    float* samples = nullptr; // `length` samples, new[] (nothrow), or null
    std::size_t length = 0;
    double sampleRate = 0; // Hz

    Impulse() = default;
    ~Impulse();
    Impulse(Impulse&& other);
    Impulse& operator=(Impulse&& other);
    Impulse(const Impulse&) = delete;
    Impulse& operator=(const Impulse&) = delete;

    // Holds `length` zeroed samples at `sampleRate` from now on, whatever it
    // held before being freed; false, and left as it was, when memory for
    // them cannot be had.
    bool allocate(std::size_t length, double sampleRate);
};

} // namespace fernwick::impulses
