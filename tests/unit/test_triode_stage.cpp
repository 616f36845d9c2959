// The per-sample triode stage: its small-signal gain, its answer to a step,
// its clamping of large inputs, its reset, and its silence through the whole
// plug-in.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/instance_fixture.h"
#include "tests/unit/triode_fixture.h"

namespace fernwick::test {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct StageCase {
    const char* name;
    const TriodeStageConfig* config;
    double gain;        // small-signal gain at rest with the cathode bypassed
    double firstOutput; // V, first two outputs for a step from 0 to 0.01 V; kNone where not pinned
    double secondOutput;
};

const StageCase kStages[] = {
    {"First", &kFirstStageConfig, -62.5, -0.3127, -0.6254},
    {"Second", &kSecondStageConfig, -59.0, kNone, kNone},
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }
std::string stageName(const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; }

class Stage : public ::testing::TestWithParam<StageCase> {};

// The slope of the plate voltage curve at the rest drive voltage, to the
// three digits it is known to.
TEST_P(Stage, SmallSignalGainIsTheSlopeAtRest) {
    const StageCase& c = GetParam();
    BuiltStage stage(*c.config);
    ASSERT_TRUE(stage.built);
    const TriodeTransferTable& table = stage->plateVoltageTable;
    const auto k = static_cast<std::uint64_t>((stage->restDrive() - table.start) / table.step);
    EXPECT_NEAR((table.values[k + 1] - table.values[k]) / table.step, c.gain, 0.05);
}

// A step of 0.01 V from rest. The first output is the curve's mean over the
// jump of the drive voltage, half the second; the second is the bypassed gain
// times the step; then the cathode capacitor charges and the magnitude
// declines to that of the unbypassed stage. There the cathode follows the
// plate current, which moves by gain / acLoadResistance per volt of drive, so
// the drive is the step over 1 + |gain| x cathodeResistor / acLoadResistance.
TEST_P(Stage, StepResponse) {
    const StageCase& c = GetParam();
    BuiltStage stage(*c.config);
    ASSERT_TRUE(stage.built);
    std::vector<double> out(48000);
    for (double& y : out)
        y = stage->process(0.01);

    if (!std::isnan(c.firstOutput)) {
        EXPECT_NEAR(out[0], c.firstOutput, 0.00005);
        EXPECT_NEAR(out[1], c.secondOutput, 0.00005);
    }
    EXPECT_NEAR(out[0] / out[1], 0.5, 0.005);
    EXPECT_NEAR(out[1], 0.01 * c.gain, 0.002 * 0.01 * std::fabs(c.gain));
    for (std::size_t n = 2; n < out.size(); ++n)
        ASSERT_LE(std::fabs(out[n]), std::fabs(out[n - 1]) + 1e-12) << "sample " << n;
    const double feedback = 1.0 + std::fabs(c.gain) * c.config->cathodeResistor / c.config->acLoadResistance;
    EXPECT_NEAR(out.back(), 0.01 * c.gain / feedback, 0.01 * 0.01 * std::fabs(c.gain) / feedback);
}

INSTANTIATE_TEST_SUITE_P(Stages, Stage, ::testing::ValuesIn(kStages), stageName);

struct LargeInputCase {
    const char* name;
    const TriodeStageConfig* config;
    double input;   // V, held from rest
    double settled; // V, output from the second sample on; kNone where only the table's end is known
    double tolerance;
};

void PrintTo(const LargeInputCase& c, std::ostream* os) { *os << c.name; }

class LargeInput : public ::testing::TestWithParam<LargeInputCase> {};

// Far beyond the tables the plate holds an end of the load line: the
// saturated end for a conducting grid, the cut-off end (Ip0 x
// acLoadResistance above Vp0) for a grid far below cut-off. From the second
// sample on the anti-aliased value is the held end value itself, for a full
// second while the cathode and the coupling capacitor move.
TEST_P(LargeInput, SettlesAtTheTableEnd) {
    const LargeInputCase& c = GetParam();
    BuiltStage stage(*c.config);
    ASSERT_TRUE(stage.built);
    const TriodeTransferTable& table = stage->plateVoltageTable;
    const double end = (c.input > 0 ? table.values[table.count - 1] : table.values[0]) - stage->step.restPlateVoltage;
    if (!std::isnan(c.settled)) {
        EXPECT_NEAR(end, c.settled, c.tolerance);
    }
    const double first = stage->process(c.input);
    EXPECT_GT(std::fabs(end - first), 0.1);
    for (int n = 1; n < 48000; ++n)
        ASSERT_NEAR(stage->process(c.input), end, 1e-6) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LargeInput,
    ::testing::Values(LargeInputCase{"FirstPositive", &kFirstStageConfig, 100.0, -179.10, 0.005},
                      LargeInputCase{"FirstNegative", &kFirstStageConfig, -100.0, 135.33, 0.005},
                      LargeInputCase{"SecondPositive", &kSecondStageConfig, 200.0, kNone, 0.0},
                      LargeInputCase{"SecondNegative", &kSecondStageConfig, -200.0, 1.29471e-3 * 88000.0, 0.001}),
    [](const ::testing::TestParamInfo<LargeInputCase>& info) { return std::string(info.param.name); });

// Reset in the middle of a signal is a fresh stage: the next outputs, whose
// first anti-aliasing step spans from the rest drive voltage, match bit for
// bit.
TEST(Stage, ResetInTheMiddleOfASignalIsAFreshStage) {
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
        BuiltStage played(*config);
        BuiltStage fresh(*config);
        ASSERT_TRUE(played.built && fresh.built);
        for (int n = 0; n < 3000; ++n)
            played->process(3.0 * std::sin(0.03 * n));
        EXPECT_NE(played->step.cathodeAcVoltage, 0.0);
        played->reset();
        EXPECT_EQ(played->step.couplingCapVoltage, 0.0);
        EXPECT_EQ(played->step.cathodeAcVoltage, 0.0);
        EXPECT_EQ(played->step.previousDrive, played->restDrive());
        for (int n = 0; n < 2000; ++n) {
            const double x = 2.0 * std::sin(0.07 * n + 1.0);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(played->process(x)), std::bit_cast<std::uint64_t>(fresh->process(x)))
                << "sample " << n;
        }
    }
}

void expectAtRest(const TriodeStage& stage, const char* which) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stage.step.couplingCapVoltage), 0u) << which;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stage.step.cathodeAcVoltage), 0u) << which;
    EXPECT_EQ(stage.step.previousDrive, stage.restDrive()) << which;
}

// From rest, silence in gives exactly +0 out on every sample, through the
// whole plug-in, and leaves both stages exactly at rest.
TEST(Stage, SilenceThroughThePlugInStaysExactlyAtRest) {
    for (double rate : {48000.0, 44100.0}) {
        ConnectedInstance instance(rate);
        ASSERT_TRUE(instance.instance);
        instance->activate();
        for (int block = 0; block < 50; ++block) {
            for (float& sample : instance.output)
                sample = 1.0f;
            instance->run(1024);
            for (float sample : instance.output)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(sample), 0u) << rate << " Hz, block " << block;
        }
        expectAtRest(instance->engine.stage1, "stage 1");
        expectAtRest(instance->engine.stage2, "stage 2");
    }
}

} // namespace
} // namespace fernwick::test
