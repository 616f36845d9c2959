// The setters turn a control value into what the preamp plays: knob
// fractions, the gain's boost range, the bright switch and the level in
// decibels.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/block_loop.h"
#include "engine/controls.h"
#include "engine/output_level.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

// What an instance plays once a setter has been given a value: the instance
// has no control ports, so activate delivers nothing and puts the setter's
// target in force at once.
std::vector<float> playedAfterSetting(Control row, float value) {
    InstancePointer instance = makeInstance();
    EXPECT_TRUE(instance);
    if (!instance)
        return {};
    instance->setControl(row, value);
    instance->activate();
    std::vector<float> input(2048);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = 0.3f * std::sin(0.05f * static_cast<float>(n)) + 0.1f * std::sin(0.31f * static_cast<float>(n));
    std::vector<float> output(input.size());
    processRange(instance->engine, input.data(), output.data(), 0, static_cast<std::uint32_t>(input.size()));
    return output;
}

// Two values a setter is given, in the host's units, and whether the
// preamp sounds the same at both: a value beyond a row's range sounds as the
// end it passed, the bright switch turns on from half way, and a step just
// inside the range, or into the gain's boost, is heard.
struct SetterCase {
    const char* name;
    Control row;
    float value;
    float other;
    bool same;
};

void PrintTo(const SetterCase& c, std::ostream* out) { *out << c.name; }

class Setters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(Setters, SoundAsTheirRowMapsThem) {
    const SetterCase& c = GetParam();
    const std::vector<float> played = playedAfterSetting(c.row, c.value);
    const std::vector<float> other = playedAfterSetting(c.row, c.other);
    ASSERT_FALSE(played.empty());
    if (c.same) {
        EXPECT_EQ(played, other) << c.value << " and " << c.other;
    } else {
        EXPECT_NE(played, other) << c.value << " and " << c.other;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Setters,
                         ::testing::Values(SetterCase{"BassAboveTheTop", kBass, 12.0f, 10.0f, true},
                                           SetterCase{"BassBelowTheBottom", kBass, -1.0f, 0.0f, true},
                                           SetterCase{"BassJustBelowTheTop", kBass, 9.9f, 10.0f, false},
                                           SetterCase{"MidAboveTheTop", kMid, 10.5f, 10.0f, true},
                                           SetterCase{"MidStep", kMid, 9.0f, 8.9f, false},
                                           SetterCase{"TrebleAboveTheTop", kTreble, 12.0f, 10.0f, true},
                                           SetterCase{"TrebleBelowTheBottom", kTreble, -1.0f, 0.0f, true},
                                           SetterCase{"GainAboveTheTop", kGain, 12.0f, 11.0f, true},
                                           SetterCase{"GainBelowTheBottom", kGain, -2.0f, 0.0f, true},
                                           SetterCase{"GainIntoTheBoost", kGain, 11.0f, 10.0f, false},
                                           SetterCase{"GainJustIntoTheBoost", kGain, 10.5f, 10.0f, false},
                                           SetterCase{"BrightFromHalfWay", kBright, 0.5f, 1.0f, true},
                                           SetterCase{"BrightBelowHalfWay", kBright, 0.49f, 0.0f, true},
                                           SetterCase{"BrightSwitches", kBright, 0.49f, 0.5f, false},
                                           SetterCase{"LevelStep", kLevel, -6.5f, -6.0f, false}),
                         [](const ::testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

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

// A setter stores one target and touches nothing else in the record: given
// its row's default again, it leaves the record as it was.
TEST(Setters, ChangeOnlyTheirOwnTarget) {
    InstancePointer instance = makeInstance();
    ASSERT_TRUE(instance);
    for (std::uint32_t row = 0; row < kControlCount; ++row) {
        const ParameterSpec& spec = kParameterTable[row];
        SCOPED_TRACE(spec.name);
        alignas(PluginInstance) unsigned char before[sizeof(PluginInstance)];
        std::memcpy(before, instance.get(), sizeof before);
        instance->setControl(row, spec.maximum);
        EXPECT_NE(std::memcmp(before, instance.get(), sizeof before), 0);
        instance->setControl(row, spec.defaultValue);
        EXPECT_EQ(std::memcmp(before, instance.get(), sizeof before), 0);
    }
}

} // namespace
} // namespace fernwick::test
