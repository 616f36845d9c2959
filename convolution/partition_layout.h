#pragma once

#include <cstddef>
#include <cstdint>

namespace fernwick::convolution {

// How an impulse response is cut into partitions, each convolved by an FFT
// of twice its size (overlap-save). Level 0 has the smallest partitions and
// starts at tap 0: its first partition is the head, the taps that an FFT
// could only apply once a whole partition of input has arrived, so the
// convolver applies them directly, sample by sample, whenever the host's
// block ends inside a partition (and by FFT when a whole partition of input
// is in one call). Each later level has larger partitions (a power of two
// times the head's) and starts at a tap no earlier than its own size, so its
// result is computed the moment its last input sample arrives and is due no
// earlier: zero latency. A level's start is a multiple of its size, so its
// blocks fall on its own grid.
//
// The layout is the cheapest of those costed (FFT and multiply-add times
// measured with FFTW on x86-64) for the longest impulse the convolver takes
// and the host's usual block: small partitions cost an FFT pair per few
// samples, large ones many multiply-adds per bin and a large burst of work
// when they fall due. With a large usual block the head becomes as large,
// and is applied by FFT, so hosts with large blocks do not pay for tiny
// partitions.
inline constexpr std::size_t kMaxLevels = 12;
inline constexpr std::uint32_t kSmallestPartition = 16;
inline constexpr std::uint32_t kLargestHead = 1024;
// Bounds the work of the largest level falling due in one call: a transform
// of 16384 points and its share of multiply-adds.
inline constexpr std::uint32_t kLargestPartition = 8192;

struct PartitionLevel {
    std::uint32_t size = 0;       // samples per partition; the FFT has twice as many points
    std::uint32_t offset = 0;     // first tap the level covers
    std::uint32_t partitions = 0; // how many partitions of `size` taps follow `offset`
};

struct PartitionLayout {
    std::uint32_t levelCount = 0;
    PartitionLevel levels[kMaxLevels];

    std::uint32_t headSize() const { return levels[0].size; }
    std::uint32_t largestSize() const { return levels[levelCount - 1].size; }
    // Taps covered: at least the longest impulse it was chosen for.
    std::size_t taps() const {
        const PartitionLevel& last = levels[levelCount - 1];
        return std::size_t{last.offset} + std::size_t{last.partitions} * last.size;
    }
    bool operator==(const PartitionLayout& other) const;
};

// The layout for impulses up to maxLength taps (at least 1). nominalBlock is
// the host's usual block length, or 0 if unknown (then small blocks are
// assumed). False only if the search's scratch could not be allocated.
bool choosePartitionLayout(std::size_t maxLength, std::uint32_t nominalBlock, PartitionLayout& layout);

} // namespace fernwick::convolution
