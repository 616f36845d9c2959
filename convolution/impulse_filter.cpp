/*
 * Turns an impulse response into the data a convolver multiplies by, in one pass that either
 * completes or returns nullptr. Trailing zeros are trimmed first, since that length decides how
 * much of each level is kept. The head's taps are then copied, and each kept partition is scaled,
 * zero-padded, transformed and stored in lanes. The transforms array is indexed by level, so entry
 * k must be planned for twice level k's size.
 */
#include "convolution/impulse_filter.h"

#include <new>

#include "convolution/spectrum_lanes.h"

namespace fernwick::convolution {

ImpulseFilter* ImpulseFilter::build(const PartitionLayout& layout, const RealFft* transforms, const float* impulse,
                                    std::size_t length) {
    if (length == 0 || length > layout.taps() || impulse == nullptr)
        return nullptr;
    ImpulseFilter* filter = new (std::nothrow) ImpulseFilter;
    if (filter == nullptr)
        return nullptr;
    filter->layout = layout;
    filter->length = length;

    // Stops at 1, so an all-zero impulse still keeps one tap and level 0's first partition.
    std::size_t last = length; // one past the last non-zero tap
    while (last > 1 && impulse[last - 1] == 0.0f)
        --last;

    const std::uint32_t headSize = layout.headSize();
    std::uint32_t headTaps = static_cast<std::uint32_t>(last < headSize ? last : headSize);
    // Trimmed again because the head may end in zeros while later taps do not.
    while (headTaps > 1 && impulse[headTaps - 1] == 0.0f)
        --headTaps;
    filter->headTaps = headTaps;
    bool ok = filter->head.allocate(headSize);
    for (std::uint32_t k = 0; ok && k < filter->headTaps; ++k)
        filter->head.data()[k] = impulse[k];

    // One padded partition and its spectrum at a time, at the largest size.
    const std::size_t largest = layout.largestSize();
    AlignedFloats padded;
    AlignedFloats spectrum;
    ok = ok && padded.allocate(2 * largest) && spectrum.allocate(2 * (largest + 1));
    for (std::uint32_t level = 0; ok && level < layout.levelCount; ++level) {
        const PartitionLevel& l = layout.levels[level];
        std::uint32_t kept = 0;
        // With offset 64, size 32 and last 100, partitions at 64 and 96 are kept and 128 is not.
        while (kept < l.partitions && l.offset + std::size_t{kept} * l.size < last)
            ++kept;
        filter->partitions[level] = kept;
        const std::size_t floats = laneFloats(l.size + 1);
        if (kept == 0 || !filter->spectra[level].allocate(kept * floats)) {
            // An empty level is no failure; a failed allocation clears ok, which ends the loop.
            ok = kept == 0;
            continue;
        }
        const float scale = 1.0f / static_cast<float>(2 * l.size);
        for (std::uint32_t p = 0; p < kept; ++p) {
            const std::size_t first = l.offset + std::size_t{p} * l.size;
            // Both halves are rewritten each time, as the buffer still holds the previous
            // partition.
            for (std::size_t i = 0; i < 2 * std::size_t{l.size}; ++i)
                padded.data()[i] = i < l.size && first + i < last ? impulse[first + i] * scale : 0.0f;
            fftwf_complex* bins = reinterpret_cast<fftwf_complex*>(spectrum.data());
            transforms[level].forward(padded.data(), bins);
            toLanes(bins, l.size + 1, filter->spectra[level].data() + p * floats);
        }
    }
    if (!ok) {
        delete filter;
        return nullptr;
    }
    return filter;
}

} // namespace fernwick::convolution
