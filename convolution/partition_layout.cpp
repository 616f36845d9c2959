#include "convolution/partition_layout.h"

#include <new>

#include "convolution/work_costs.h"

namespace fernwick::convolution {
namespace {

constexpr std::uint32_t kMostPartitionsPerLevel = 32;

// Average cost per sample of one level: a forward and an inverse transform
// and the conversions per block, and `multiplied` partitions' multiply-adds.
double levelCost(std::uint32_t size, std::uint32_t multiplied) {
    const double bins = size + 1.0;
    return (2.0 * transformNs(2 * size) + 2.0 * bins * kPassPerBinNs + multiplied * bins * kBinMultiplyAddNs) / size;
}

// The cheapest way to cover taps [offset, length) with levels of the sizes
// head << i, i >= first, each starting at a multiple of its size no smaller
// than it. Memoised over (i, offset / head).
class LayoutSearch {
public:
    LayoutSearch(std::size_t length, std::uint32_t head) : length_(length), head_(head) {
        while (levelsOf(sizeCount_) && (head << sizeCount_) <= kLargestPartition && sizeCount_ < kMaxLevels)
            ++sizeCount_;
        offsets_ = length / head + 1;
        const std::size_t states = sizeCount_ * offsets_;
        cost_ = new (std::nothrow) double[states];
        partitions_ = new (std::nothrow) std::uint32_t[states];
        next_ = new (std::nothrow) std::uint8_t[states];
        if (ok())
            for (std::size_t s = 0; s < states; ++s)
                cost_[s] = -1.0;
    }
    ~LayoutSearch() {
        delete[] cost_;
        delete[] partitions_;
        delete[] next_;
    }
    bool ok() const { return cost_ != nullptr && partitions_ != nullptr && next_ != nullptr; }

    // Cost of the rest once level 0 has covered [0, offset).
    double rest(std::size_t offset, std::uint32_t& nextIndex) {
        double best = -1.0;
        for (std::uint32_t i = 1; i < sizeCount_; ++i) {
            const std::size_t size = std::size_t{head_} << i;
            if (offset < size || offset % size != 0)
                continue;
            const double c = cover(i, offset);
            if (best < 0.0 || c < best) {
                best = c;
                nextIndex = i;
            }
        }
        return best;
    }

    double cover(std::uint32_t i, std::size_t offset) {
        const std::size_t state = i * offsets_ + offset / head_;
        if (cost_[state] >= 0.0)
            return cost_[state];
        const std::uint32_t size = head_ << i;
        const std::size_t needed = (length_ - offset + size - 1) / size;
        double best = -1.0;
        std::uint32_t bestPartitions = 0;
        std::uint8_t bestNext = 0;
        for (std::uint32_t p = 1; p <= needed; ++p) {
            const bool last = p == needed;
            // Beyond a few dozen partitions a larger size is always cheaper,
            // except at the largest size, which takes whatever is left.
            if (!last && p > kMostPartitionsPerLevel)
                continue;
            double c = levelCost(size, p);
            std::uint32_t nextIndex = 0;
            if (!last) {
                const double r = restFrom(i, offset + std::size_t{p} * size, nextIndex);
                if (r < 0.0)
                    continue;
                c += r;
            }
            if (best < 0.0 || c < best) {
                best = c;
                bestPartitions = p;
                bestNext = static_cast<std::uint8_t>(last ? 0 : nextIndex);
            }
        }
        cost_[state] = best < 0.0 ? 1e300 : best;
        partitions_[state] = bestPartitions;
        next_[state] = bestNext;
        return cost_[state];
    }

    void read(std::uint32_t i, std::size_t offset, PartitionLayout& layout) {
        while (true) {
            const std::size_t state = i * offsets_ + offset / head_;
            PartitionLevel& level = layout.levels[layout.levelCount++];
            level.size = head_ << i;
            level.offset = static_cast<std::uint32_t>(offset);
            level.partitions = partitions_[state];
            offset += std::size_t{level.partitions} * level.size;
            if (next_[state] == 0)
                return;
            i = next_[state];
        }
    }

private:
    bool levelsOf(std::uint32_t i) const { return i == 0 || (std::size_t{head_} << i) <= length_; }

    double restFrom(std::uint32_t i, std::size_t offset, std::uint32_t& nextIndex) {
        double best = -1.0;
        for (std::uint32_t j = i + 1; j < sizeCount_; ++j) {
            const std::size_t size = std::size_t{head_} << j;
            if (offset < size || offset % size != 0)
                continue;
            const double c = cover(j, offset);
            if (best < 0.0 || c < best) {
                best = c;
                nextIndex = j;
            }
        }
        return best;
    }

    std::size_t length_;
    std::uint32_t head_;
    std::uint32_t sizeCount_ = 0;
    std::size_t offsets_ = 0;
    double* cost_ = nullptr;
    std::uint32_t* partitions_ = nullptr;
    std::uint8_t* next_ = nullptr;
};

// Level 0's cost per sample when it holds `partitions` partitions, the
// first being the head, applied by FFT or directly.
double firstLevelCost(std::uint32_t head, std::uint32_t partitions, bool headByTransform) {
    if (headByTransform)
        return levelCost(head, partitions);
    const double direct = head * kHeadTapNs;
    if (partitions == 1)
        return direct + (transformNs(2 * head) + (head + 1.0) * kPassPerBinNs) / head;
    return direct + levelCost(head, partitions - 1);
}

// The best layout with a head of `head` taps; its cost per sample, or a
// negative value if the search could not allocate.
double bestWithHead(std::size_t length, std::uint32_t head, bool headByTransform, PartitionLayout& layout) {
    LayoutSearch search(length, head);
    if (!search.ok())
        return -1.0;
    const std::size_t needed = (length + head - 1) / head;
    double best = -1.0;
    std::uint32_t bestPartitions = 0, bestNext = 0;
    for (std::uint32_t p = 1; p <= needed && (p <= kMostPartitionsPerLevel || p == needed); ++p) {
        double c = firstLevelCost(head, p, headByTransform);
        std::uint32_t nextIndex = 0;
        if (p < needed) {
            const double r = search.rest(std::size_t{p} * head, nextIndex);
            if (r < 0.0 || r >= 1e300)
                continue;
            c += r;
        }
        if (best < 0.0 || c < best) {
            best = c;
            bestPartitions = p;
            bestNext = p < needed ? nextIndex : 0;
        }
    }
    layout = PartitionLayout{};
    layout.levelCount = 1;
    layout.levels[0] = PartitionLevel{head, 0, bestPartitions};
    if (bestNext != 0)
        search.read(bestNext, std::size_t{bestPartitions} * head, layout);
    return best;
}

} // namespace

bool PartitionLayout::operator==(const PartitionLayout& other) const {
    if (levelCount != other.levelCount)
        return false;
    for (std::uint32_t k = 0; k < levelCount; ++k)
        if (levels[k].size != other.levels[k].size || levels[k].offset != other.levels[k].offset ||
            levels[k].partitions != other.levels[k].partitions)
            return false;
    return true;
}

bool choosePartitionLayout(std::size_t maxLength, std::uint32_t nominalBlock, PartitionLayout& layout) {
    if (maxLength == 0)
        maxLength = 1;
    double best = -1.0;
    for (std::uint32_t head = kSmallestPartition; head <= kLargestHead; head *= 2) {
        // A head longer than the impulse buys nothing.
        if (head > kSmallestPartition && head / 2 >= maxLength)
            break;
        // The head goes by FFT when the host's blocks hold whole partitions;
        // a head longer than a small block would be applied directly.
        const bool headByTransform = nominalBlock != 0 && nominalBlock % head == 0;
        if (!headByTransform && head > 128)
            break;
        PartitionLayout candidate;
        const double c = bestWithHead(maxLength, head, headByTransform, candidate);
        if (c < 0.0)
            return false;
        if (best < 0.0 || c < best) {
            best = c;
            layout = candidate;
        }
    }
    return true;
}

} // namespace fernwick::convolution
