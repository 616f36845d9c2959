#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace fernwick {

// a x b + c in single precision with one rounding, as std::fmaf gives it; the
// per-sample code takes one of two ways to the same bits as a template
// argument.

// The processor's fused multiply-add: one instruction on 64-bit Arm and on
// x86-64 processors with FMA (where the caller is built for them), a library
// routine elsewhere.
struct HardwareFusedMultiplyAdd {
    static float apply(float a, float b, float c) { return std::fmaf(a, b, c); }
};

// The same in double precision with SSE2 alone, for x86-64 processors
// without FMA, where the library routine costs tens of nanoseconds. The
// product of two floats is exact in double precision; the sum is rounded to
// odd (to nearest, then, if that was inexact and left the last bit 0, one unit
// towards the exact sum), and rounding a value rounded to odd at 53 bits to
// float's 24 gives the single rounding of the exact value, since 53 >= 24 + 2.
// Run's flush-to-zero mode acts alike on both: a float operand below the
// normal range counts as 0, every double in between is normal, and rounding
// to odd never moves a value across 2^-126 (an even number), so the final
// conversion flushes exactly where the fused instruction does. Operands that
// are not finite pass through the plain arithmetic, which already gives the
// fused result's infinity or NaN.
struct DoubleFusedMultiplyAdd {
    static float apply(float a, float b, float c) {
        const double product = static_cast<double>(a) * static_cast<double>(b);
        const double addend = static_cast<double>(c);
        const double sum = product + addend;
        // The rounding error of the sum, exactly (two-sum).
        const double back = sum - product;
        const double error = (product - (sum - back)) + (addend - back);
        auto bits = std::bit_cast<std::uint64_t>(sum);
        const bool roundToOdd = (error != 0.0) & ((bits & 1) == 0) & std::isfinite(sum);
        const bool awayFromZero = (error > 0.0) == (sum > 0.0);
        bits += roundToOdd ? (awayFromZero ? std::uint64_t{1} : ~std::uint64_t{0}) : std::uint64_t{0};
        return static_cast<float>(std::bit_cast<double>(bits));
    }
};

} // namespace fernwick
