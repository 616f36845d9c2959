#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bundle_reading.h"
#include "tests/support/loaded_plugin.h"

namespace fernwick::test {

// Plays `input` through one new instance of a loaded plug-in, with its control
// ports set by symbol before activate, in blocks of `block` samples. Empty if
// the instance cannot be made.
inline std::vector<float> playWithControls(const LV2_Descriptor* descriptor, double rate,
                                           const std::vector<ControlPort>& controls,
                                           const std::map<std::string, float>& values,
                                           const std::vector<float>& input, std::size_t block = 256) {
    HostedInstance instance(descriptor, rate);
    if (!instance.valid())
        return {};
    for (const ControlPort& port : controls)
        instance.controls[port.index - 2] = values.at(port.symbol);
    instance.activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += block) {
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(std::min(block, input.size() - done)));
    }
    return output;
}

// RMS of samples [begin, end) in dB.
inline double rmsDb(const float* begin, const float* end) {
    double energy = 0.0;
    for (const float* sample = begin; sample != end; ++sample)
        energy += static_cast<double>(*sample) * *sample;
    return 10.0 * std::log10(energy / static_cast<double>(end - begin));
}

} // namespace fernwick::test
