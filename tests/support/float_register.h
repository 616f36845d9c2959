#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace fernwick::test {

// The calling thread's floating-point control register, read and written
// independently of the plug-in's own code.
#if defined(__aarch64__)
inline std::uint64_t readFloatRegister() {
    std::uint64_t value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void writeFloatRegister(std::uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value) : "memory"); }
inline constexpr std::uint64_t kFlushToZeroBits = std::uint64_t{1} << 24; // FZ
#elif defined(__x86_64__)
inline std::uint64_t readFloatRegister() { return _mm_getcsr(); }
inline void writeFloatRegister(std::uint64_t value) { _mm_setcsr(static_cast<unsigned>(value)); }
inline constexpr std::uint64_t kFlushToZeroBits = (1u << 15) | (1u << 6); // FTZ, DAZ
#endif

// Sets or clears the flush bits for the lifetime of the object, then restores.
class FloatModeForTest {
public:
    explicit FloatModeForTest(bool flush) : saved_(readFloatRegister()) {
        writeFloatRegister(flush ? saved_ | kFlushToZeroBits : saved_ & ~kFlushToZeroBits);
    }
    ~FloatModeForTest() { writeFloatRegister(saved_); }
    FloatModeForTest(const FloatModeForTest&) = delete;
    FloatModeForTest& operator=(const FloatModeForTest&) = delete;

private:
    std::uint64_t saved_;
};

} // namespace fernwick::test
