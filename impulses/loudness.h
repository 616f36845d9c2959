// How loud an impulse response makes the guitar, and the gain that brings it
// to the loudness every cabinet is played at, built-in or from a file, so
// that changing cabinets does not jump in level.
//
// The measure is the response's power gain for a guitar through the preamp
// as a loudness meter hears it: the energy of the response filtered by the
// loudness weighting (loudness_weighting.h: BS.1770's K-weighting and the
// guitar's spectrum), over the energy of the weighting's own response. By
// Parseval's theorem that is the integral of |H(f)|² over frequency with
// the weighting's power spectrum as the weight: the magnitude response
// weighed, computed in the time domain, where it needs no transform, no
// memory and no lock. A plain wire (a unit impulse) has power gain 1; the
// response's delay and polarity do not count, and neither does its peak.
//
// Nothing here allocates, locks or calls the system; the cost is a few
// multiplications per sample of the response and of a quarter-second
// ring-out at its rate.

#pragma once

#include <cstddef>

namespace fernwick::impulses {

// The weighted power gain every cabinet is brought to: that of a plain wire,
// so that a normalised cabinet leaves the preamp's loudness on guitar about
// where it is without one.
inline constexpr double kReferencePowerGain = 1.0;

// Below this weighted power gain (150 dB under a wire) a response is silence
// to a guitar, and no gain is offered for it.
inline constexpr double kSilentPowerGain = 1e-15;

// The response's weighted power gain (see above): finite and >= 0 for finite
// samples, 0 for none; NaN if a sample is not finite.
double weightedPowerGain(const float* impulse, std::size_t length, double sampleRate);

// The linear gain that brings the response to kReferencePowerGain: finite
// and > 0, or 0 when the response is silent (or empty, not finite, or the
// rate is not a positive number).
double loudnessGain(const float* impulse, std::size_t length, double sampleRate);

} // namespace fernwick::impulses
