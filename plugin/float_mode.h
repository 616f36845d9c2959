#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace fernwick {

// Flush-to-zero for the duration of one scope: the processor's floating-point
// control register is saved, flush-to-zero is switched on with every other bit
// kept, and the saved value is written back exactly when the scope ends.
//
// Subnormal numbers cost tens to hundreds of cycles per operation on many
// cores; with this mode they are treated as zero, as operands and as results,
// in single and in double precision.
//   64-bit Arm: FPCR.FZ (bit 24); it flushes operands and results.
//   x86-64:     MXCSR.FTZ (bit 15) for results and MXCSR.DAZ (bit 6) for operands.
// On other processors the mode is left as the host set it.
class FlushToZeroScope {
public:
#if defined(__aarch64__)
    using Register = std::uint64_t;
    static constexpr Register kFlushBits = Register{1} << 24;

    static Register read() {
        Register value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void write(Register value) { asm volatile("msr fpcr, %0" : : "r"(value) : "memory"); }
#elif defined(__x86_64__)
    using Register = std::uint32_t;
    static constexpr Register kFlushBits = (Register{1} << 15) | (Register{1} << 6);

    static Register read() { return _mm_getcsr(); }
    static void write(Register value) { _mm_setcsr(value); }
#else
    using Register = std::uint32_t;
    static constexpr Register kFlushBits = 0;

    static Register read() { return 0; }
    static void write(Register) {}
#endif

    FlushToZeroScope() : saved_(read()) { write(saved_ | kFlushBits); }
    ~FlushToZeroScope() { write(saved_); }

    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    Register saved_;
};

} // namespace fernwick
