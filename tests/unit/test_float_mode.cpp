// Flush-to-zero for the duration of run: subnormal results and operands are
// zero inside, and the caller's register comes back exactly as it was.

#include <cstdint>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "plugin/float_mode.h"
#include "tests/support/float_register.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

// volatile keeps the compiler from folding the products at compile time.
float subnormalFloatProduct() {
    volatile float tiny = 1e-37f;
    volatile float scale = 1e-3f;
    return tiny * scale;
}

double subnormalDoubleProduct() {
    volatile double tiny = 1e-307;
    volatile double scale = 1e-3;
    return tiny * scale;
}

class FlushToZero : public ::testing::TestWithParam<bool> {};

TEST_P(FlushToZero, ScopeFlushesInsideAndRestoresExactly) {
    const FloatModeForTest mode(GetParam());
    const std::uint64_t before = readFloatRegister();
    {
        const FlushToZeroScope scope;
        EXPECT_EQ(readFloatRegister(), before | kFlushToZeroBits);
        EXPECT_EQ(subnormalFloatProduct(), 0.0f);
        EXPECT_EQ(subnormalDoubleProduct(), 0.0);
    }
    EXPECT_EQ(readFloatRegister(), before);
    if (!GetParam()) {
        EXPECT_NE(subnormalFloatProduct(), 0.0f);
        EXPECT_NE(subnormalDoubleProduct(), 0.0);
    }
}

// A subnormal bass value is clamped as it is and reaches the setter inside
// run, where its product with 0.1 is flushed to zero; the same call made
// outside run, with the mode off, stores a subnormal target.
TEST_P(FlushToZero, RunComputesWithSubnormalsFlushed) {
    const FloatModeForTest mode(GetParam());
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    instance.controls[kBass] = 1e-40f;
    const std::uint64_t before = readFloatRegister();
    instance->run(16);
    EXPECT_EQ(readFloatRegister(), before);
    EXPECT_TRUE(instance->delivered[0]);
    EXPECT_EQ(instance->engine.knobs[kBass].target, 0.0f);

    if (!GetParam()) {
        instance->setControl(kBass, 1e-40f);
        EXPECT_GT(instance->engine.knobs[kBass].target, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(ModeBeforeRun, FlushToZero, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AlreadyOn" : "Off"; });

} // namespace
} // namespace fernwick::test
