// The audio thread's calls allocate nothing, through every path: heads
// direct and by FFT, blocks on and off the grid, fades, refusals, resets.
// And building a filter reports each failed allocation, leaking nothing.

#include <vector>

#include <gtest/gtest.h>

#include "convolution/convolver.h"
#include "tests/convolution/signals.h"
#include "tests/support/allocation_counter.h"

namespace fernwick::test {
namespace {

using convolution::Convolver;
using convolution::ConvolverSettings;
using convolution::ImpulseFilter;

class RealTime : public ::testing::TestWithParam<std::uint32_t> {};

// Whatever allocates, such as filters, buffers and the list of block sizes, is made before the
// counter starts, so the counts cover the loop alone.
TEST_P(RealTime, AudioThreadCallsAllocateNothing) {
    ConvolverSettings settings;
    settings.nominalBlock = GetParam();
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(192000, settings));
    const std::vector<float> longOne = decayingNoise(192000, 40), shortOne = decayingNoise(300, 41);
    // The filters not playing, offered in turn; each comes back when retired.
    ImpulseFilter* pool[4] = {convolver.makeFilter(longOne.data(), longOne.size()),
                              convolver.makeFilter(shortOne.data(), shortOne.size()), nullptr, nullptr};
    ASSERT_NE(pool[0], nullptr);
    ASSERT_NE(pool[1], nullptr);
    std::size_t pooled = 2;
    std::vector<float> x = noise(8192, 42), y(8192);
    const std::vector<std::uint32_t> sizes = blockSizes(Blocks::TinyAndHuge, 250000);

    CountAllocations counter;
    std::size_t exchanges = 0;
    for (std::size_t call = 0; call < sizes.size(); ++call) {
        // Every third exchange to silence.
        ImpulseFilter* offered = exchanges % 3 == 2 || pooled == 0 ? nullptr : pool[pooled - 1];
        // A refused exchange leaves the offered filter in the pool, so the count drops only on
        // success, and only if a filter rather than silence was offered.
        if (call % 5 == 0 && convolver.exchange(offered)) {
            ++exchanges;
            if (offered != nullptr)
                --pooled;
        }
        if (ImpulseFilter* old = convolver.takeRetired())
            pool[pooled++] = old;
        if (call == 17)
            convolver.reset();
        // Odd calls work in place and overwrite x, so later calls take earlier output as input.
        // That does no harm here, as only allocations are checked.
        convolver.process(x.data(), call % 2 ? x.data() : y.data(), sizes[call]);
        (void)convolver.fading();
    }
    // Read before the filters are destroyed below, whose frees would count too.
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
    // Six accepted exchanges include two to silence, the third and the sixth.
    EXPECT_GE(exchanges, 6u);
    for (std::size_t i = 0; i < pooled; ++i)
        Convolver::destroyFilter(pool[i]);
}

INSTANTIATE_TEST_SUITE_P(UsualBlocks, RealTime, ::testing::Values(0u, 64u, 1024u));

// A successful build first shows how many allocations are needed; then the build is repeated with
// the first, the second and so on up to the last one failing.
TEST(FilterBuilding, EachFailedAllocationIsReportedAndNothingLeaks) {
    Convolver convolver;
    ASSERT_TRUE(convolver.prepare(48000));
    const std::vector<float> h = decayingNoise(48000, 43);
    std::size_t needed = 0;
    {
        // The scope ends this counter before the loop below starts its own.
        CountAllocations counter;
        ImpulseFilter* filter = convolver.makeFilter(h.data(), h.size());
        ASSERT_NE(filter, nullptr);
        needed = counter.allocations();
        Convolver::destroyFilter(filter);
        EXPECT_EQ(counter.liveBlocks(), 0);
    }
    ASSERT_GT(needed, 2u);
    // The upper end is included: if 5 are needed, failing runs from 1 to 5, while a sixth would
    // never be reached and the build would succeed.
    for (std::size_t failing = 1; failing <= needed; ++failing) {
        CountAllocations counter(failing);
        EXPECT_EQ(convolver.makeFilter(h.data(), h.size()), nullptr) << "allocation " << failing << " failed";
        // What was allocated before the failure must have been released again, however far the
        // build had come.
        EXPECT_EQ(counter.liveBlocks(), 0) << "allocation " << failing << " failed";
    }
}

} // namespace
} // namespace fernwick::test
