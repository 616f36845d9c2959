#pragma once

#include <cstdint>

#include "engine/preamp_engine.h"
#include "engine/smoothed_parameter.h"

namespace fernwick {

// Processes samples start .. start + count - 1 of input into the same positions
// of output, applying the smoothed output level after the preamplifier.
// input and output may be one buffer: each sample is read before its output is
// written, and no other position of either buffer is touched.
inline void processRange(PreampEngine& engine, SmoothedParameter& level, const float* input,
                         float* output, std::uint32_t start, std::uint32_t count) {
    const std::uint32_t end = start + count;
    for (std::uint32_t i = start; i < end; ++i) {
        const float y = engine.processSample(input[i]);
        level.next();
        output[i] = y * level.current;
    }
}

} // namespace fernwick
