#pragma once

#include <cmath>
#include <cstdint>

#include "engine/preamp_engine.h"
#include "engine/smoothed_parameter.h"

namespace fernwick {

// What the preamp is given of a host's sample. No guitar produces a value
// that is not finite or beyond 100 (40 dB above full scale), but a host may
// pass one on: a NaN or an infinity would stay in every filter and triode
// state until the next activate, and an absurd finite value would charge the
// first stage's coupling capacitor, which discharges through the 1 MΩ grid
// leak over days. Such a sample reaches the preamp as silence, or as ±100.
inline float preampInput(float sample) {
    if (!std::isfinite(sample))
        return 0.0f;
    return sample > 100.0f ? 100.0f : (sample < -100.0f ? -100.0f : sample);
}

// Processes samples start .. start + count - 1 of input into the same positions
// of output, applying the smoothed output level after the preamplifier.
// input and output may be one buffer: each sample is read before its output is
// written, and no other position of either buffer is touched.
//
// This is the loop the plug-in runs (block_loop.cpp): the state it works on is
// held in locals over the range, and a range in which no control moves and no
// coefficient ramps runs without the smoothers and ramps. On x86-64 it is built
// twice, with and without FMA instructions; processRange runs the copy for the
// processor it finds itself on. Its output is that of processRangeBySample bit
// for bit.
void processRange(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                  std::uint32_t start, std::uint32_t count);

// A copy of the block loop, as an instance keeps it for run.
using RangeLoop = void (*)(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                           std::uint32_t start, std::uint32_t count);

// The copy built for the processor this runs on. It only reads what the
// processor identification of the compiler's runtime found: callable from any
// thread at any time, without allocating or a system call.
RangeLoop rangeLoopForProcessor();

#if defined(__x86_64__) && defined(__GNUC__)
// The two copies behind processRange on x86-64: with FMA instructions (for
// processors that have them only) and with SSE2 alone (for every one).
void processRangeWithFma(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                         std::uint32_t start, std::uint32_t count);
void processRangeWithoutFma(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                            std::uint32_t start, std::uint32_t count);
#endif

// The same range one processSample at a time, the chain as it reads.
inline void processRangeBySample(PreampEngine& engine, SmoothedParameter& level, const float* input,
                                 float* output, std::uint32_t start, std::uint32_t count) {
    const std::uint32_t end = start + count;
    for (std::uint32_t i = start; i < end; ++i) {
        const float y = engine.processSample(preampInput(input[i]));
        level.next();
        output[i] = y * level.current;
    }
}

} // namespace fernwick
