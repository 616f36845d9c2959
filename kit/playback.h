// A signal played through the plug-in as a host plays it: one new instance,
// its controls set before activate and left alone, the signal fed in blocks
// of one size (the last one may be shorter), the output kept whole. The same
// library, rate, controls, input and block size give the same samples every
// time; the output is empty when the instance cannot be made.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"

namespace fernwick::kit {

// `input` through one new instance of a loaded plug-in, with `controls` (the
// host's units, port order) in force from activate, in blocks of `block`
// samples.
inline std::vector<float> playThrough(const LV2_Descriptor* descriptor, double rate,
                                      std::span<const float, kControlCount> controls, const std::vector<float>& input,
                                      std::size_t block = 256) {
    HostedInstance instance(descriptor, rate);
    if (!instance.valid())
        return {};
    std::copy(controls.begin(), controls.end(), instance.controls);
    instance.activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += block) {
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(std::min(block, input.size() - done)));
    }
    return output;
}

} // namespace fernwick::kit
