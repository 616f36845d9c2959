#include "engine/block_loop.h"

#include "engine/processor_core.h"
#include "numerics/fused_multiply_add.h"

namespace fernwick {

// The loop built for the processor the library is loaded on. On x86-64 it is
// built with FMA instructions and with SSE2 alone (fused multiply-adds in
// double precision, DoubleFusedMultiplyAdd): the fused multiply-add is not
// part of the x86-64 base, and the library routine that stands in for it costs
// tens of nanoseconds on processors without it. On 64-bit Arm the fused
// multiply-add is an instruction of the base architecture. Each of these is
// built in the forms of the chain (ChainForm) its processors choose: on x86-64
// the scalar form alone (the paired copies, which no x86-64 processor is
// given, are built for the tests only: x86_paired_loops.cpp), on 64-bit Arm
// both. Everything the loop calls per sample is inlined into each copy, so
// each runs with its own instructions. All give the same bits. Each instance takes its copy when
// it is created (rangeLoopForProcessor) and calls it through a plain pointer:
// the loaders of some C libraries, musl's among them, do not resolve GNU
// indirect functions, so the choice is not left to the loader.
#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("fma"), flatten)) void processRangeScalarWithFma(PreampEngine& engine, const float* input,
                                                                       float* output, std::uint32_t start,
                                                                       std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kScalar>(engine, input, output,
                                                                                               start, count);
}

__attribute__((flatten)) void processRangeScalarWithoutFma(PreampEngine& engine, const float* input, float* output,
                                                           std::uint32_t start, std::uint32_t count) {
    processRangeWith<DoubleFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kScalar>(engine, input, output,
                                                                                             start, count);
}

// libgcc identifies the processor in a constructor of its own, which the
// loader runs before a host can reach lv2_descriptor; __builtin_cpu_init makes
// sure of it for code that runs earlier, and once it has run only reads, so
// instances created on several threads at once share nothing that is written.
// libgcc's test for FMA includes the operating system's support for the AVX
// registers. The scalar form, although the paired one runs fewer
// instructions: an x86-64 core runs out of order and overlaps the two stages'
// steps by itself, and pairing them puts stage 1's step, the tone stack and
// stage 2's input into one chain that each sample waits on (measured some 1.8
// times slower per sample).
RangeLoop rangeLoopForProcessor() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? processRangeScalarWithFma : processRangeScalarWithoutFma;
}

#else

// Scheduled for the Cortex-A53, as the in-order cores that take it want: an
// in-order core issues instructions as the compiler placed them, and only a
// schedule that interleaves the tone stack with the paired step lets one
// wait out the other's latencies. The out-of-order cores schedule for
// themselves, and the generic schedule suits the scalar form best.
__attribute__((flatten, target("tune=cortex-a53"))) void
processRangePaired(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kPaired>(engine, input, output,
                                                                                               start, count);
}

__attribute__((flatten)) void processRangeScalar(PreampEngine& engine, const float* input, float* output,
                                                 std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kScalar>(engine, input, output,
                                                                                               start, count);
}

// The paired form for the in-order cores, which wait on every division; the
// scalar form for the out-of-order ones, and wherever the core is not known
// (processor_core.h).
RangeLoop rangeLoopForProcessor() { return pairedStagesSuit(readCore()) ? processRangePaired : processRangeScalar; }

#endif

} // namespace fernwick
