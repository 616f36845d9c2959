#include "engine/block_loop.h"

#include "engine/fused_multiply_add.h"

namespace fernwick {

// The loop built for the processor the library is loaded on. On x86-64 it is
// built twice, with FMA instructions and with SSE2 alone (fused multiply-adds
// in double precision, DoubleFusedMultiplyAdd): the fused multiply-add is not
// part of the x86-64 base, and the library routine that stands in for it costs
// tens of nanoseconds on processors without it. Everything the loop calls per
// sample is inlined into each copy, so each runs with its own instructions.
// Both give the same bits. Each instance takes its copy when it is created
// (rangeLoopForProcessor) and calls it through a plain pointer: the loaders of
// some C libraries, musl's among them, do not resolve GNU indirect functions,
// so the choice is not left to the loader. On 64-bit Arm the fused
// multiply-add is an instruction of the base architecture.
#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("fma"), flatten)) void
processRangeWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd>(engine, input, output, start, count);
}

__attribute__((flatten)) void processRangeWithoutFma(PreampEngine& engine, const float* input, float* output,
                                                     std::uint32_t start, std::uint32_t count) {
    processRangeWith<DoubleFusedMultiplyAdd>(engine, input, output, start, count);
}

// libgcc identifies the processor in a constructor of its own, which the
// loader runs before a host can reach lv2_descriptor; __builtin_cpu_init makes
// sure of it for code that runs earlier, and once it has run only reads, so
// instances created on several threads at once share nothing that is written.
// libgcc's test for FMA includes the operating system's support for the AVX
// registers.
RangeLoop rangeLoopForProcessor() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? processRangeWithFma : processRangeWithoutFma;
}

void processRange(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count) {
    rangeLoopForProcessor()(engine, input, output, start, count);
}

#else

__attribute__((flatten)) void processRange(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                                           std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd>(engine, input, output, start, count);
}

RangeLoop rangeLoopForProcessor() { return processRange; }

#endif

} // namespace fernwick
