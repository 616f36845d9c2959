#include "engine/bright_network.h"

#include <cmath>

namespace fernwick {

namespace {

// The wiper fraction for the smoothed gain: the audio taper of the knob
// position, capped at 0.99 from just under gain 10 on.
double wiperFractionFor(float gain) {
    if (gain > 1.0f)
        return 0.99;
    const double fraction = potTaper(volumePosition(gain));
    return fraction > 0.99 ? 0.99 : fraction;
}

} // namespace

void BrightNetwork::updateFromGain(float gain) {
    wiperFraction = wiperFractionFor(gain);
    designSection();
}

void BrightNetwork::designSection() {
    const double above = (1.0 - wiperFraction) * potResistance;                    // Rt
    const double below = std::fma(wiperFraction, potResistance, sourceResistance); // Rl + Rs
    const double aboveTimeConstant = above * brightCapacitance;                    // Rt C
    const double tau = aboveTimeConstant * below / (above + below);
    const double c = 2.0 * sampleRate;
    const double k = 1.0 / std::fma(tau, c, 1.0);
    const float b0 = static_cast<float>(((aboveTimeConstant - tau) * c) * k);
    const float a1 = static_cast<float>(k * std::fma(-tau, c, 1.0));
    section.setTargets({b0, -b0, 0.0f, a1, 0.0f});
}

} // namespace fernwick
