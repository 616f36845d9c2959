#include "impulses/loudness.h"

#include <cmath>

#include "impulses/loudness_weighting.h"

namespace fernwick::impulses {
namespace {

// The weighting's slowest poles (the high-passes near 38 and 100 Hz) decay
// at about 240 per second: after a quarter of a second less than 1e-40 of
// the energy is still to come.
constexpr double kRingOutSeconds = 0.25;

// Energy of the weighting's output for the response, then its ring-out.
double weightedEnergy(const float* impulse, std::size_t length, double sampleRate) {
    LoudnessWeighting weighting = designLoudnessWeighting(sampleRate);
    double energy = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double y = weighting.step(impulse[i]);
        energy += y * y;
    }
    const std::size_t ringOut = static_cast<std::size_t>(std::ceil(kRingOutSeconds * sampleRate));
    for (std::size_t i = 0; i < ringOut; ++i) {
        const double y = weighting.step(0.0);
        energy += y * y;
    }
    return energy;
}

} // namespace

double weightedPowerGain(const float* impulse, std::size_t length, double sampleRate) {
    if (impulse == nullptr || length == 0 || !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 0.0;
    const float wire = 1.0f;
    return weightedEnergy(impulse, length, sampleRate) / weightedEnergy(&wire, 1, sampleRate);
}

double loudnessGain(const float* impulse, std::size_t length, double sampleRate) {
    const double power = weightedPowerGain(impulse, length, sampleRate);
    if (!std::isfinite(power) || !(power >= kSilentPowerGain))
        return 0.0;
    return std::sqrt(kReferencePowerGain / power);
}

} // namespace fernwick::impulses
