// An impulse file as the cabinet takes it in, on the LV2 worker thread: read
// with libsndfile (WAV, FLAC, AIFF and the other containers and encodings it
// reads), checked, reduced to mono (channel_reduction.h), its first second
// kept, brought to the host's rate (resampling.h). Not normalised: that is
// loudnessGain's (loudness.h), for files and built-in cabinets alike.
//
// Not real-time: it opens and reads the file and allocates. It throws
// nothing; every failure, running out of memory included, comes back as a
// refusal whose message says what is wrong with the file, for the host's
// log, and the impulse handed in is left as it was, so the cabinet that was
// playing goes on.
//
// Only what is used is read: of a file an hour long, its header and its
// first second.

#pragma once

#include <cstddef>

#include "impulses/impulse.h"

namespace fernwick::impulses {

// The sample rates taken, for a file and for the host. 8 kHz is the lowest
// rate audio is recorded at (telephony); a response sampled below it ends
// under 4 kHz, short of a guitar speaker's top octave, and describes no
// cabinet. 768 kHz is the highest rate audio converters and editors offer;
// above it a file holds no audio (an instrument's capture, a corrupt
// header), and a second of it would be millions of samples to convert.
// Between the two, any rate is brought to any other within libsamplerate's
// ratio limit of 256.
inline constexpr double kLowestSampleRate = 8000.0;
inline constexpr double kHighestSampleRate = 768000.0;

// A peak below the least step of a 24-bit file (-144 dBFS) is silence.
inline constexpr float kSilentPeak = 1.0f / 16777216.0f;

inline constexpr std::size_t kReportLength = 256;

struct LoadReport {
    bool ok = false;
    // When !ok, what is wrong, naming the file: "cab.wav: has 16 channels;
    // an impulse response has one or two". When ok, a note worth logging
    // ("long.wav: uses the first 1 s of 3600 s") or empty. Always
    // null-terminated, cut to fit.
    char message[kReportLength] = {};
};

// Reads the file at `path` into `out` at `hostRate` (Hz): mono, at most
// kLongestImpulseSeconds long at the file's rate and at most as many seconds
// at the host's. `out` changes only when the report is ok; a loaded
// response always has loudnessGain > 0.
LoadReport loadImpulseFile(const char* path, double hostRate, Impulse& out);

} // namespace fernwick::impulses
