// Control values reach the setters once per change: NaN is ignored,
// infinities and out-of-range values are clamped, unconnected ports skipped.

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPoison = -123.0f; // a target no setter produces

// Writes kPoison into every target; a setter call afterwards overwrites it.
void poisonTargets(PluginInstance& instance) {
    for (std::size_t row = 0; row < kControlCount; ++row)
        smootherOfRow(instance, row).target = kPoison;
}

bool setterCalled(PluginInstance& instance, std::size_t row) { return smootherOfRow(instance, row).target != kPoison; }

struct DeliveryCase {
    Control row;
    float value;
    bool delivered;
    float deliveredValue;
};

class ControlDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(ControlDelivery, ClampsOrIgnores) {
    const DeliveryCase& c = GetParam();
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance.controls[c.row] = c.value;
    poisonTargets(*instance);
    instance->pollControls();

    EXPECT_EQ(instance->delivered[c.row], c.delivered);
    EXPECT_EQ(setterCalled(*instance, c.row), c.delivered);
    if (c.delivered) {
        EXPECT_EQ(instance->lastValues[c.row], c.deliveredValue);
    }
    // Every other row delivers its in-range default.
    for (std::size_t row = 0; row < kControlCount; ++row) {
        if (row == c.row)
            continue;
        EXPECT_TRUE(instance->delivered[row]);
        EXPECT_EQ(instance->lastValues[row], kParameterTable[row].defaultValue);
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kNegativeNaN = -std::numeric_limits<float>::quiet_NaN();
const float kSignallingNaN = std::numeric_limits<float>::signaling_NaN();

INSTANTIATE_TEST_SUITE_P(
    Values, ControlDelivery,
    ::testing::Values(DeliveryCase{kBass, 7.5f, true, 7.5f},   // in range: as it is
                      DeliveryCase{kBass, 12.0f, true, 10.0f}, // above: maximum
                      DeliveryCase{kBass, -3.0f, true, 0.0f},  // below: minimum
                      DeliveryCase{kBass, kInf, true, 10.0f},  // infinities are clamped
                      DeliveryCase{kLevel, -kInf, true, -30.0f}, DeliveryCase{kLevel, 20.0f, true, 12.0f},
                      DeliveryCase{kGain, kInf, true, 11.0f}, DeliveryCase{kBright, 7.0f, true, 1.0f},
                      DeliveryCase{kBright, 0.3f, true, 0.3f}, // clamped, not rounded: the setter decides
                      DeliveryCase{kBass, kNaN, false, 0.0f},  // NaN in any form is ignored
                      DeliveryCase{kTreble, kNegativeNaN, false, 0.0f},
                      DeliveryCase{kLevel, kSignallingNaN, false, 0.0f}));

TEST(ControlPolling, UnconnectedPortIsSkipped) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance.controls[kMid] = 9.0f;
    instance->connectPort(kFirstControlPort + kMid, nullptr);
    poisonTargets(*instance);
    instance->pollControls();
    EXPECT_FALSE(instance->delivered[kMid]);
    EXPECT_FALSE(setterCalled(*instance, kMid));
    EXPECT_TRUE(setterCalled(*instance, kBass));
}

// After activate, steady controls call no setter; a change calls exactly the
// changed row's, and a NaN in between is invisible.
TEST(ControlPolling, SettersOnlyOnChange) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance.controls[kBass] = 4.0f;
    instance->activate();

    struct Step {
        float bass;
        bool delivered;
    };
    const Step steps[] = {{4.0f, false}, {kNaN, false}, {4.0f, false},  {6.0f, true},
                          {6.0f, false}, {11.0f, true}, {10.0f, false}, {kNaN, false}};
    for (const Step& step : steps) {
        instance.controls[kBass] = step.bass;
        poisonTargets(*instance);
        instance->run(16);
        EXPECT_EQ(setterCalled(*instance, kBass), step.delivered) << "bass " << step.bass;
        for (std::size_t row = 0; row < kControlCount; ++row)
            if (row != kBass) {
                EXPECT_FALSE(setterCalled(*instance, row)) << kParameterTable[row].name;
            }
    }
    EXPECT_EQ(instance->lastValues[kBass], 10.0f);
}

// activate delivers every connected control again, changed or not.
TEST(ControlPolling, ActivateRedeliversEverything) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    instance->run(32);
    poisonTargets(*instance);
    instance->activate();
    for (std::size_t row = 0; row < kControlCount; ++row)
        EXPECT_TRUE(setterCalled(*instance, row)) << "row " << row;
}

// A run that cannot process (one audio buffer missing) reads nothing and
// changes nothing: no setter, no output.
TEST(ControlPolling, RunWithoutAudioBufferDoesNothing) {
    for (bool inputMissing : {true, false}) {
        ConnectedInstance instance;
        ASSERT_TRUE(instance.instance);
        for (float& sample : instance.output)
            sample = 0.75f;
        instance.controls[kGain] = 8.0f;
        if (inputMissing)
            instance->connectPort(kPortInput, nullptr);
        else
            instance->connectPort(kPortOutput, nullptr);
        poisonTargets(*instance);
        instance->run(64);
        for (std::size_t row = 0; row < kControlCount; ++row)
            EXPECT_FALSE(setterCalled(*instance, row));
        for (float sample : instance.output)
            ASSERT_EQ(sample, 0.75f);
    }
}

} // namespace
} // namespace fernwick::test
