#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"
#include "kit/playback.h"
#include "tests/support/bundle_reading.h"

namespace fernwick::test {

using namespace kit;

// Plays `input` through one new instance of a loaded plug-in, with its control
// ports set by symbol before activate, in blocks of `block` samples. Empty if
// the instance cannot be made.
inline std::vector<float> playWithControls(const LV2_Descriptor* descriptor, double rate,
                                           const std::vector<ControlPort>& controls,
                                           const std::map<std::string, float>& values, const std::vector<float>& input,
                                           std::size_t block = 256) {
    float settings[kControlCount];
    std::copy(std::begin(kDefaultControls), std::end(kDefaultControls), settings);
    for (const ControlPort& port : controls)
        settings[port.index - kFirstControlPort] = values.at(port.symbol);
    return playThrough(descriptor, rate, settings, input, block);
}

// RMS of samples [begin, end) in dB.
inline double rmsDb(const float* begin, const float* end) {
    double energy = 0.0;
    for (const float* sample = begin; sample != end; ++sample)
        energy += static_cast<double>(*sample) * *sample;
    return 10.0 * std::log10(energy / static_cast<double>(end - begin));
}

} // namespace fernwick::test
