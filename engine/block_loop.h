#pragma once

#include <cstdint>

#include "engine/preamp_engine.h"
#include "engine/range_loop.h"

namespace fernwick {

// The block loop the plug-in runs: processRangeWith for the processor the
// library finds itself on. On x86-64 it is built with and without FMA
// instructions; on 64-bit Arm the fused multiply-add is an instruction of the
// base architecture. Each is built in both forms of the chain, paired and
// scalar (ChainForm); all give the same bits. Processes samples start ..
// start + count - 1 of input into the same positions of output, input and
// output possibly one buffer. It chooses its copy on every call, as
// rangeLoopForProcessor does: for tests and tools, not for run.
void processRange(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count);

// A copy of the block loop, as an instance keeps it for run.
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
// The copies on x86-64: paired with FMA instructions (for processors that
// have them only) and with SSE2 alone (for every one), and the same two in
// the scalar form, which the plug-in runs here. The paired ones are not
// chosen on x86-64; the tests run them beside the scalar ones, so that the
// build machine holds both forms to the same bits too.
void processRangeWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                         std::uint32_t count);
void processRangeWithoutFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                            std::uint32_t count);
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
