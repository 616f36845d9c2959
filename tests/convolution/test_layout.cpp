// The partition layout keeps the convolver at zero latency: every level
// after the first starts at a multiple of its size no smaller than it, so
// its result is ready when due; levels follow one another without gap or
// overlap up to at least the longest impulse; and no partition exceeds
// the bounds its buffers and bursts are sized for.

#include <vector>

#include <gtest/gtest.h>

#include "convolution/partition_layout.h"

namespace fernwick::test {
namespace {

using convolution::PartitionLayout;

TEST(PartitionLayout, EveryLevelIsDueNoEarlierThanItCanBeComputed) {
    const std::size_t lengths[] = {1, 2, 15, 16, 17, 100, 1023, 1025, 4800, 9600, 44100, 48000, 96000, 192000};
    const std::uint32_t blocks[] = {0, 1, 16, 32, 48, 64, 100, 256, 1000, 1024, 4096, 8192};
    for (std::size_t length : lengths) {
        for (std::uint32_t block : blocks) {
            SCOPED_TRACE(::testing::Message() << "length " << length << ", usual block " << block);
            PartitionLayout layout;
            ASSERT_TRUE(convolution::choosePartitionLayout(length, block, layout));
            ASSERT_GE(layout.levelCount, 1u);
            EXPECT_EQ(layout.levels[0].offset, 0u);
            EXPECT_GE(layout.headSize(), convolution::kSmallestPartition);
            EXPECT_LE(layout.headSize(), convolution::kLargestHead);
            if (block == 0 || block % layout.headSize() != 0) {
                EXPECT_LE(layout.headSize(), 128u) << "a head applied directly stays short";
            }
            for (std::uint32_t k = 0; k < layout.levelCount; ++k) {
                const auto& level = layout.levels[k];
                EXPECT_GE(level.partitions, 1u);
                EXPECT_LE(level.size, convolution::kLargestPartition);
                EXPECT_EQ(level.size & (level.size - 1), 0u) << "a power of two";
                if (k == 0)
                    continue;
                const auto& before = layout.levels[k - 1];
                EXPECT_GT(level.size, before.size);
                EXPECT_EQ(level.offset, before.offset + before.partitions * before.size) << "level " << k;
                EXPECT_GE(level.offset, level.size) << "level " << k;
                EXPECT_EQ(level.offset % level.size, 0u) << "level " << k;
            }
            EXPECT_GE(layout.taps(), length);
            // Not more than one partition of the largest size beyond it.
            EXPECT_LT(layout.taps(), length + layout.largestSize());
        }
    }
}

} // namespace
} // namespace fernwick::test
