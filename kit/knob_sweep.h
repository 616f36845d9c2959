// Knobs that never come to rest, as a host's automation moves them: bass, mid
// and treble across their whole travel, gain from 0 to 11 so that it crosses
// 10 where the boost takes over, level from 0 dB down to -18 dB and back;
// bright is left where it is. Each knob follows its own sine at its own pace,
// from its own phase, so that they never line up. A pure function of the
// time: the same pace and seconds give the same settings, bit for bit, so an
// output recorded under a sweep (a golden hash) holds as long as its pace.

#pragma once

#include <cmath>
#include <span>

#include "engine/controls.h"

namespace fernwick::kit {

// How fast each knob's sine turns, rad/s.
struct KnobSweep {
    double bass;
    double mid;
    double treble;
    double gain;
    double level;
};

// A few sweeps a second: every smoother stays on the move, so the tone stack
// and the bright network are redesigned at every control update. The
// benchmarks' "automated" case.
inline constexpr KnobSweep kAutomatedSweep{7.1, 9.3, 5.7, 3.9, 4.3};

// The settings `seconds` into the sweep, in the host's units, into the
// controls of an instance (one per row of the control table).
inline void sweepKnobs(std::span<float, kControlCount> controls, double seconds, const KnobSweep& pace) {
    controls[kBass] = static_cast<float>(5.0 + 5.0 * std::sin(pace.bass * seconds));
    controls[kMid] = static_cast<float>(5.0 + 5.0 * std::sin(pace.mid * seconds + 1.0));
    controls[kTreble] = static_cast<float>(5.0 + 5.0 * std::sin(pace.treble * seconds + 2.0));
    controls[kGain] = static_cast<float>(5.5 + 5.5 * std::sin(pace.gain * seconds));
    controls[kLevel] = static_cast<float>(-9.0 + 9.0 * std::cos(pace.level * seconds));
}

} // namespace fernwick::kit
