// An impulse response as the cabinet plays it: mono samples at one rate,
// owned. Built on the worker thread and moved into place; never copied, so a
// second of samples is never duplicated behind the host's back. Moving
// allocates nothing, but the destructor and a move onto one that holds
// samples free them (delete[]): an impulse the audio thread lets go of goes
// back to the worker to be freed there.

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
