#pragma once

#include <cstdint>

namespace fernwick::convolution {

// What the convolver's pieces of work cost, in nanoseconds, as measured on
// an x86-64 server core with FFTW_ESTIMATE plans (either direction of a real
// transform costs about the same). Only their ratios matter: they choose
// where partitions grow and which way the head goes; the output is the same
// convolution whichever is chosen, within rounding.
inline constexpr double kTransformNs[] = {30, 54, 98, 151, 227, 472, 1017, 2327, 6467, 14428}; // 2^5 .. 2^14 points
inline constexpr double kBinMultiplyAddNs = 0.35; // one complex multiply-add of one bin, in lanes
inline constexpr double kHeadTapNs = 0.12;        // one tap of the direct head, for one sample
inline constexpr double kPassPerBinNs = 0.3;      // converting one bin to or from lanes

// A real transform of `points` points (a power of two, 32 to 16384).
inline double transformNs(std::uint32_t points) {
    unsigned k = 5;
    while ((1u << k) < points)
        ++k;
    return kTransformNs[k - 5];
}

} // namespace fernwick::convolution
