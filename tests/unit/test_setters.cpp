// The setters turn a clamped control value into the target its smoother
// glides to: knob fractions, the gain's boost range, the bright switch and the
// level in decibels.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/output_level.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

struct SetterCase {
    const char* name;
    Control row;
    float value;
    std::uint32_t expectedBits;
};

// The target a row's setter writes.
float& targetOf(PluginInstance& instance, Control row) { return smootherOfRow(instance, row).target; }

class SetterTargets : public ::testing::TestWithParam<SetterCase> {};

TEST_P(SetterTargets, StoreExactBitPattern) {
    const SetterCase& c = GetParam();
    InstancePointer instance = makeInstance();
    ASSERT_TRUE(instance);
    instance->setControl(c.row, c.value);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(targetOf(*instance, c.row)), c.expectedBits)
        << c.name << "(" << c.value << ") stored " << targetOf(*instance, c.row);
}

// 0x3f800000 is 1.0, 0x3f000000 0.5, 0x3f8ccccd 1.1, 0x3f666667 0.90000004
// (9 x 0.1 in single precision, one unit above the float nearest 0.9).
INSTANTIATE_TEST_SUITE_P(
    Knobs, SetterTargets,
    ::testing::Values(SetterCase{"bass", kBass, 10.0f, 0x3f800000u}, SetterCase{"bass", kBass, 5.0f, 0x3f000000u},
                      SetterCase{"bass", kBass, 0.0f, 0x00000000u}, SetterCase{"mid", kMid, 9.0f, 0x3f666667u},
                      SetterCase{"treble", kTreble, 12.0f, 0x3f800000u},
                      SetterCase{"treble", kTreble, -1.0f, 0x00000000u}, SetterCase{"gain", kGain, 11.0f, 0x3f8ccccdu},
                      SetterCase{"gain", kGain, 12.0f, 0x3f8ccccdu}, SetterCase{"gain", kGain, 10.0f, 0x3f800000u},
                      SetterCase{"gain", kGain, -2.0f, 0x00000000u}, SetterCase{"bright", kBright, 0.5f, 0x3f800000u},
                      SetterCase{"bright", kBright, 0.49f, 0x00000000u},
                      SetterCase{"bright", kBright, 1.0f, 0x3f800000u}, SetterCase{"level", kLevel, 0.0f, 0x00000000u},
                      SetterCase{"level", kLevel, -6.5f, 0xc0d00000u}));

// The level glides in decibels; what scales the output is the linear
// amplitude of the smoothed value, to single precision: within one unit in
// the last place of the exact 10^(v/20).
TEST(LevelSetter, DecibelsToAmplitudeWithinOneUlp) {
    for (float decibels : {-30.0f, -12.0f, -6.0f, 3.0f, 6.0f, 12.0f}) {
        OutputLevel level;
        level.follow(decibels);
        const double exact = std::pow(10.0, decibels / 20.0);
        const float nearest = static_cast<float>(exact);
        const float ulp = std::nextafter(nearest, INFINITY) - nearest;
        EXPECT_LE(std::fabs(level.factor - exact), ulp) << decibels << " dB";
    }
}

// A setter stores one target and touches nothing else in the record.
TEST(Setters, ChangeOnlyTheirOwnTarget) {
    InstancePointer instance = makeInstance();
    ASSERT_TRUE(instance);
    const struct {
        Control row;
        float value;
    } calls[] = {{kBass, 7.0f}, {kMid, 2.0f}, {kTreble, 9.0f}, {kGain, 10.5f}, {kLevel, -6.0f}, {kBright, 1.0f}};
    for (const auto& call : calls) {
        alignas(PluginInstance) unsigned char before[sizeof(PluginInstance)];
        std::memcpy(before, instance.get(), sizeof before);
        float& target = targetOf(*instance, call.row);
        const float oldTarget = target;
        instance->setControl(call.row, call.value);
        EXPECT_NE(target, oldTarget);
        target = oldTarget;
        EXPECT_EQ(std::memcmp(before, instance.get(), sizeof before), 0);
    }
}

} // namespace
} // namespace fernwick::test
