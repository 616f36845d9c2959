#pragma once

#include <cstdint>

#include "engine/preamp_engine.h"
#include "engine/range_loop.h"

namespace fernwick {

// A copy of the block loop, as an instance keeps it for run. Processes
// samples start .. start + count - 1 of input into the same positions of
// output, input and output possibly one buffer.
using RangeLoop = void (*)(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                           std::uint32_t count);

// The copy built for the processor this runs on: on x86-64 the scalar form,
// with FMA instructions where the processor has them; on 64-bit Arm the
// paired form for an in-order core, the scalar form for any other
// (processor_core.h). It only reads what the processor reports, and writes
// nothing: callable from any thread, at instantiate. On 64-bit Arm it may
// trap into the kernel to read the core's identity, so run never calls it.
RangeLoop rangeLoopForProcessor();

#if defined(__x86_64__) && defined(__GNUC__)
// The copies the library ships on x86-64: the scalar form of the chain
// (ChainForm) with FMA instructions (for processors that have them only) and
// with SSE2 alone (for every one). All copies give the same bits.
void processRangeScalarWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                               std::uint32_t count);
void processRangeScalarWithoutFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                                  std::uint32_t count);
#else
// The copies on 64-bit Arm: the two forms of the chain.
void processRangePaired(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                        std::uint32_t count);
void processRangeScalar(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                        std::uint32_t count);
#endif

// The block loop for the processor this runs on, chosen on every call: for
// tests and tools, not for run.
inline void processRange(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                         std::uint32_t count) {
    rangeLoopForProcessor()(engine, input, output, start, count);
}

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
