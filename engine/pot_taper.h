#pragma once

#include <cmath>

namespace fernwick {

// Wiper fraction of an audio-taper pot at knob position p (0 to 1): an
// exponential law through 0 at p = 0, 0.1 at mid travel and 1 at full travel,
// (81^p - 1) / 80. Computed in double from the single-precision position.
inline double potTaper(float position) {
    constexpr double kLn81 = 4.394449154672439;
    if (position < 0.0f)
        return 0.0;
    if (position > 1.0f)
        return 1.0;
    const double e = std::exp(static_cast<double>(position) * kLn81);
    if (e > 81.0)
        return 1.0;
    const double fraction = (e - 1.0) * 0.0125;
    return fraction < 0.0 ? 0.0 : fraction;
}

} // namespace fernwick
