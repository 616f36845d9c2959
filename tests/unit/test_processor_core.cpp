// The choice of the block loop's form from the core's MIDR_EL1: the paired
// form for ARM's in-order cores only, the scalar form for every other core
// and wherever the kernel does not let the register be read.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/block_loop.h"
#include "engine/processor_core.h"
#include "tests/support/emulated_processor.h"

namespace fernwick::test {
namespace {

struct CoreCase {
    const char* name;
    CoreIdentity core;
    bool paired;
};

const CoreCase kCoreCases[] = {
    {"CortexA53", {true, 0x410FD034}, true},
    {"CortexA53r0p0", {true, 0x410FD030}, true},
    {"CortexA55", {true, 0x412FD050}, true},
    {"CortexA35", {true, 0x410FD041}, true},
    {"CortexA510", {true, 0x410FD461}, true},
    {"CortexA72", {true, 0x410FD083}, false},
    {"CortexA76", {true, 0x414FD0B1}, false},
    {"CortexA57", {true, 0x411FD070}, false},
    // Another implementer's core whose part number is an in-order ARM one's.
    {"OtherImplementerSamePart", {true, 0x510FD034}, false},
    {"OtherImplementer", {true, 0x511F8040}, false},
    {"SoftwareImplementer", {true, 0x000F0510}, false},
    // Bits above the register's 32 defined ones do not make a core in-order.
    {"HighBitsOnA72", {true, 0xFFFFFFFF410FD083ULL}, false},
    {"NoCpuidHwcap", {false, 0}, false},
    // No read: what the identity would have held does not count.
    {"NoCpuidHwcapWithA53Bits", {false, 0x410FD034}, false},
};

class CoreChoice : public ::testing::TestWithParam<CoreCase> {};

TEST_P(CoreChoice, PairedOnlyForArmInOrderCores) {
    const CoreCase& c = GetParam();
    EXPECT_EQ(pairedStagesSuit(c.core), c.paired) << std::hex << c.core.midr;
}

INSTANTIATE_TEST_SUITE_P(Midr, CoreChoice, ::testing::ValuesIn(kCoreCases),
                         [](const ::testing::TestParamInfo<CoreCase>& info) { return std::string(info.param.name); });

// On this machine the copy chosen follows the core read here: on 64-bit Arm
// the paired copy exactly when the decision says so, on x86-64 always a
// scalar copy (no core identity there).
TEST(CoreChoice, ChosenCopyFollowsTheCoreRead) {
    const CoreIdentity core = readCore();
#if defined(__x86_64__) && defined(__GNUC__)
    EXPECT_FALSE(core.known);
    const RangeLoop chosen = rangeLoopForProcessor();
    EXPECT_TRUE(chosen == processRangeScalarWithFma || chosen == processRangeScalarWithoutFma);
#else
    EXPECT_EQ(rangeLoopForProcessor(), pairedStagesSuit(core) ? processRangePaired : processRangeScalar)
        << std::hex << core.midr;
#endif
}

// Under an emulated core whose part FERNWICK_EXPECT_CORE names (the aarch64
// build runs this under qemu's Cortex-A53 and Cortex-A72): the kernel lets
// the identity be read, the part read is that core's, and the copy chosen is
// the paired one on the in-order A53 and the scalar one on the out-of-order
// A72. The emulator's default core is no ARM design and takes the scalar
// copy, so a misread identity or a misplaced in-order part shows only here.
TEST(CoreChoice, EmulatedCoreIsReadAndItsFormChosen) {
    const std::optional<std::uint64_t> part = expectedCorePart();
    if (!part)
        GTEST_SKIP() << "FERNWICK_EXPECT_CORE is not set: no emulated core to check";
#if defined(__aarch64__)
    const CoreIdentity core = readCore();
    ASSERT_TRUE(core.known) << "the kernel did not let MIDR_EL1 be read";
    EXPECT_EQ((core.midr >> 24) & 0xFF, 0x41u) << std::hex << core.midr;
    EXPECT_EQ((core.midr >> 4) & 0xFFF, *part) << std::hex << core.midr;
    const bool inOrder = *part == 0xD03;
    EXPECT_EQ(rangeLoopForProcessor(), inOrder ? processRangePaired : processRangeScalar) << std::hex << core.midr;
#else
    FAIL() << "FERNWICK_EXPECT_CORE is for 64-bit Arm";
#endif
}

} // namespace
} // namespace fernwick::test
