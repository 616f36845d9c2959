// An impulse response brought from its file's rate to the host's, with
// libsamplerate's best sinc converter.
//
// The response is treated as the band-limited waveform its samples describe,
// and that waveform is sampled anew at the host's rate. Two things keep the
// cabinet sounding as it did at the file's rate:
// - The waveform of a response that starts abruptly rings a little before its
//   first sample (the interpolating filter is symmetric). That ringing is
//   kept: the response is preceded by silence before it is converted, as
//   many of the file's samples as make kLeadInSamples of the lower of the
//   two rates (rounded up), so the converted response begins with that
//   ringing and sounds that much later than the file's (0.18 ms for a
//   44.1 kHz file). Cut off, the ringing's loss would
//   tilt the response by tenths of a decibel, across the band, when a
//   22.05 kHz file is brought up to 48 kHz.
// - Every sample is scaled by fromRate / toRate: a response sampled more
//   densely sums more samples in the convolution, so at the same waveform it
//   would play louder by toRate / fromRate.
// The converter is told where the input ends, so the response's tail is
// converted to its last sample.

#pragma once

#include <cstddef>

#include "impulses/impulse.h"

namespace fernwick::impulses {

inline constexpr std::size_t kLeadInSamples = 8;

struct Resampled {
    bool ok = false;
    const char* error = ""; // when !ok: what failed, in a few words
};

// `frames` mono samples at `fromRate` converted to `toRate` into `out`, at
// most `longest` samples of it kept. The rates must differ and their ratio be
// one libsamplerate converts (1/256 to 256). `out` is left as it was on
// failure.
Resampled resampleImpulse(const float* mono, std::size_t frames, double fromRate, double toRate, std::size_t longest,
                          Impulse& out);

} // namespace fernwick::impulses
