#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <vector>

namespace fernwick::test {

// A sample no guitar gives, and what the preamp must be given in its place:
// silence for a NaN or an infinity, ±100 (40 dB above full scale) by sign for
// a finite value beyond that. The figures are written out here, not taken
// from the plug-in, so that a wrong limit or a wrong stand-in shows.
struct BadSample {
    const char* name;
    float value;
    float mended;
};

inline void PrintTo(const BadSample& bad, std::ostream* out) { *out << bad.name; }

inline const std::vector<BadSample>& badSamples() {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kMax = std::numeric_limits<float>::max();
    static const std::vector<BadSample> samples = {
        {"PlusInfinity", kInf, 0.0f},
        {"MinusInfinity", -kInf, 0.0f},
        {"NaN", kNaN, 0.0f},
        {"NegativeNaN", -kNaN, 0.0f},
        {"SignallingNaN", std::numeric_limits<float>::signaling_NaN(), 0.0f},
        {"Plus150", 150.0f, 100.0f},
        {"Minus150", -150.0f, -100.0f},
        {"Plus1e12", 1e12f, 100.0f},
        {"Minus1e12", -1e12f, -100.0f},
        {"LargestFloat", kMax, 100.0f},
        {"MinusLargestFloat", -kMax, -100.0f},
        {"JustAbove100", std::nextafter(100.0f, kInf), 100.0f},
        {"JustBelowMinus100", std::nextafter(-100.0f, -kInf), -100.0f},
    };
    return samples;
}

// Where a bad sample goes in a phrase played in blocks of the given sizes
// (cycled): the first sample of a block, the last sample of one, one in the
// middle of a long one, the only sample of a one-sample block, and a burst of
// 40 across a block boundary, all past the first fifth of the phrase. The
// block loop reads a range's first sample apart from the rest, so each of
// these is a place of its own.
inline std::vector<std::size_t> badSamplePositions(const std::vector<std::size_t>& blockSizes, std::size_t length) {
    struct Block {
        std::size_t start, size;
    };
    std::vector<Block> blocks;
    for (std::size_t start = 0, k = 0; start < length; start += blockSizes[k++ % blockSizes.size()])
        blocks.push_back({start, blockSizes[k % blockSizes.size()]});
    // The first block from `from` on whose size passes `fits`.
    const auto find = [&blocks](std::size_t from, auto fits) {
        for (const Block& block : blocks)
            if (block.start >= from && fits(block.size))
                return block;
        return blocks.back();
    };
    const Block first = find(length / 5, [](std::size_t size) { return size >= 16; });
    const Block last = find(first.start + first.size, [](std::size_t size) { return size >= 16; });
    const Block middle = find(last.start + last.size, [](std::size_t size) { return size >= 64; });
    const Block single = find(length / 3, [](std::size_t size) { return size == 1; });
    std::vector<std::size_t> positions = {first.start, last.start + last.size - 1, middle.start + middle.size / 2};
    if (single.size == 1)
        positions.push_back(single.start);
    const std::size_t burst = find(2 * length / 3, [](std::size_t) { return true; }).start - 20;
    for (std::size_t i = burst; i < burst + 40; ++i)
        positions.push_back(i);
    return positions;
}

// The phrase with `value` at each of the positions.
inline std::vector<float> withSampleAt(std::vector<float> phrase, const std::vector<std::size_t>& positions,
                                       float value) {
    for (std::size_t position : positions)
        phrase.at(position) = value;
    return phrase;
}

} // namespace fernwick::test
