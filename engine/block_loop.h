#pragma once

#include <cstdint>

#include "engine/preamp_engine.h"
#include "engine/range_loop.h"

namespace fernwick {

// The block loop the plug-in runs: processRangeWith for the processor the
// library finds itself on. On x86-64 it is built twice, with and without FMA
// instructions, which give the same bits; on 64-bit Arm the fused
// multiply-add is an instruction of the base architecture and there is one
// copy. Processes samples start .. start + count - 1 of input into the same
// positions of output, input and output possibly one buffer.
void processRange(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count);

// A copy of the block loop, as an instance keeps it for run.
using RangeLoop = void (*)(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                           std::uint32_t count);

// The copy built for the processor this runs on. It only reads what the
// processor identification of the compiler's runtime found: callable from any
// thread at any time, without allocating or a system call.
RangeLoop rangeLoopForProcessor();

#if defined(__x86_64__) && defined(__GNUC__)
// The two copies behind processRange on x86-64: with FMA instructions (for
// processors that have them only) and with SSE2 alone (for every one).
void processRangeWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                         std::uint32_t count);
void processRangeWithoutFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                            std::uint32_t count);
#endif

// The same range one sample at a time: every sample its own range, so that
// no stretch is longer than one sample and no range is steady for more than
// one. Its output is the block loop's bit for bit.
inline void processRangeBySample(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                                 std::uint32_t count) {
    for (std::uint32_t i = start; i < start + count; ++i)
        processRangeWith<HardwareFusedMultiplyAdd>(engine, input, output, i, 1);
}

// One input sample to the preamp's output, level included. The plug-in plays
// the triode stages anti-aliased; the plain reading is there to measure the
// difference.
template <PlateReading reading = PlateReading::kAntiAliased>
float processSample(PreampEngine& engine, float x) {
    float y = 0.0f;
    processRangeWith<HardwareFusedMultiplyAdd, reading>(engine, &x, &y, 0, 1);
    return y;
}

} // namespace fernwick
