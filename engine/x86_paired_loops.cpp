/*
 * Instantiates the paired block loop twice for x86-64 GNU-style compilers, as two plain functions
 * that differ in the fused multiply-add type they pass down and in the instructions the compiler
 * may emit. Everything else, plate reading included, is the same in both. Elsewhere it defines
 * nothing.
 */
#include "engine/x86_paired_loops.h"

#include "engine/range_loop.h"
#include "numerics/fused_multiply_add.h"

namespace fernwick {

// Built as block_loop.cpp builds the copies the library ships: everything
// the loop calls per sample inlined into each.
#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("fma"), flatten)) void
processRangeWithFma(PreampEngine& engine, const float* input, float* output, std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kPaired>(engine, input, output,
                                                                                               start, count);
}

__attribute__((flatten)) void processRangeWithoutFma(PreampEngine& engine, const float* input, float* output,
                                                     std::uint32_t start, std::uint32_t count) {
    // With no target attribute here, the inlined loop is held to the build's baseline
    // instructions, hence the other multiply-add type.
    processRangeWith<DoubleFusedMultiplyAdd, PlateReading::kAntiAliased, ChainForm::kPaired>(engine, input, output,
                                                                                             start, count);
}

#endif

} // namespace fernwick
