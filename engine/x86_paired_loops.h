#pragma once

#include <cstdint>

#include "engine/preamp_engine.h"

namespace fernwick {

// The paired form of the block loop as x86-64 would build it, with FMA
// instructions (for processors that have them only) and with SSE2 alone.
// No x86-64 processor is given the paired form (block_loop.cpp says why), so
// the library does not carry these; the tests run them beside the scalar
// copies, so that the build machine holds both forms to the same bits too.
#if defined(__x86_64__) && defined(__GNUC__)
void processRangeWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                         std::uint32_t count);
void processRangeWithoutFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                            std::uint32_t count);
#endif

} // namespace fernwick
