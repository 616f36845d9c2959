#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/aligned_floats.h"
#include "convolution/partition_layout.h"
#include "convolution/real_fft.h"

namespace fernwick::convolution {

// One impulse response made ready for one partition layout: its head's taps
// as they are, for the direct path, and each partition's spectrum (its taps
// zero-padded to twice the partition, transformed, in lanes), scaled by the
// inverse transform's 1 / 2B, a power of two, so scaling rounds nothing.
// Partitions past the impulse's last non-zero tap are not kept: nothing is
// multiplied by them, and a level with none kept is skipped altogether.
// Built off the audio thread; read-only afterwards, so the audio thread may
// play it while the worker builds the next.
class ImpulseFilter {
public:
    ImpulseFilter() = default;
    ImpulseFilter(const ImpulseFilter&) = delete;
    ImpulseFilter& operator=(const ImpulseFilter&) = delete;

    // nullptr if an allocation fails; length 1..layout.taps().
    static ImpulseFilter* build(const PartitionLayout& layout, const RealFft* transforms, const float* impulse,
                                std::size_t length);

    PartitionLayout layout;
    std::size_t length = 0;
    // The head's taps up to its last non-zero one (at least one tap).
    std::uint32_t headTaps = 0;
    AlignedFloats head;
    // Per level: partitions kept (level 0's first is the head), and their
    // spectra one after another, laneFloats(size + 1) floats each.
    std::uint32_t partitions[kMaxLevels] = {};
    AlignedFloats spectra[kMaxLevels];
};

} // namespace fernwick::convolution
