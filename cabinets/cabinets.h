#pragma once

#include <cstddef>
#include <cstdint>

namespace fernwick::cabinets {

// The built-in cabinets, each designed from loudspeaker physics
// (cabinet_designs.cpp); the order is the plug-in's enumeration.
enum class Cabinet : std::uint8_t { OpenBack1x12, Closed2x12, Closed4x12, SmallCombo };
inline constexpr std::size_t kCabinetCount = 4;

// The name shown to users, e.g. "Open-back 1x12"; null for a value outside
// Cabinet.
const char* cabinetName(Cabinet cabinet);

// The largest impulse length renderImpulse writes at this rate: 60 ms of
// samples, rounded up. 0 for a rate outside 1 kHz to 1 MHz (or not a number).
std::size_t impulseLength(double sampleRate);

// Writes the cabinet's minimum-phase impulse response at sampleRate into
// out[0 .. impulseLength(sampleRate)) and returns the length written: 0 when
// its buffers (20 bytes per transform point: 0.66 MB at 48 kHz, 2.6 MB at
// 192 kHz) could not be had, or for a rate or cabinet out of range; out is
// left untouched then. (The few kilobytes FFTW takes for its plans it does
// not give back on failure: it ends the process.) Not real time: it
// allocates and plans transforms (instantiate, or the host's worker).
// Safe to call from several threads at once. The level is left as the physics
// gives it: about 1 in the cone's flat band, before any loudness
// normalisation.
std::size_t renderImpulse(Cabinet cabinet, double sampleRate, float* out);

// The model's magnitude response (linear) at f Hz, for plots and tests; 0 at
// f ≤ 0 and for a cabinet out of range.
double modelMagnitude(Cabinet cabinet, double frequency);

} // namespace fernwick::cabinets
