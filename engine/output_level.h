#pragma once

#include <limits>

#include "engine/controls.h"

namespace fernwick {

// The output level as the chain applies it: the linear factor of the level
// smoothed in decibels. The level glides in decibels, as the ear hears it and
// as the gain knob's audio taper moves the volume pot: a preset change that
// trades gain for level then brings the two down and up together, where a
// glide of the linear factor lagged far behind the gain in decibels and the
// note burst out for tens of milliseconds. Settled on its target, the factor
// is that of the host's value itself, as if no glide had been.
//
// The factor is worked out again only when the smoothed value moves.
struct OutputLevel {
    float decibels = std::numeric_limits<float>::quiet_NaN(); // the value `factor` is of; NaN: none yet
    float factor = 1.0f;

    void follow(float smoothedDecibels) {
        if (smoothedDecibels != decibels) [[unlikely]]
            take(smoothedDecibels);
    }

private:
    // Out of line: the loops that follow the level keep their registers for
    // the audio rather than for the exponential's call, which comes only
    // while the level glides (measured: 563 rather than 589 cycles per
    // sample on the Cortex-A53 model at the defaults).
    [[gnu::noinline]] void take(float smoothedDecibels) {
        decibels = smoothedDecibels;
        factor = decibelsToFactor(smoothedDecibels);
    }
};

} // namespace fernwick
