// The triode stages' transfer tables: the three operations on a small table
// worked out by hand, and the built tables of both stages: their grids, their
// ends, their rest values, their integrals and their rebuild at another rate.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/triode_fixture.h"

namespace fernwick::test {
namespace {

// Points at -1, -0.5, 0, 0.5 and 1 V: a fall from 2 to 0, a flat stretch, a
// rise to 1 and a last flat stretch. The integrals by hand: 0, 0.5, 0.5,
// 0.75, 1.25.
struct HandTable {
    HandTable() { integrateTable(table); }
    double values[5] = {2.0, 0.0, 0.0, 1.0, 1.0};
    double integral[5] = {};
    TriodeTransferTable table{-1.0, 0.5, 5, values, integral};
};

TEST(TransferTable, IntegralIsTheTrapezoidSum) {
    const HandTable hand;
    const double expected[5] = {0.0, 0.5, 0.5, 0.75, 1.25};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hand.integral[i], expected[i]) << i;
}

struct ValueCase {
    double v;
    double expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    os->precision(10);
    *os << c.v << " V";
}

class HandLookup : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HandLookup, InterpolatesAndHoldsTheEnds) {
    const HandTable hand;
    EXPECT_EQ(lookup(hand.table, GetParam().v), GetParam().expected) << GetParam().v;
}

INSTANTIATE_TEST_SUITE_P(Points, HandLookup,
                         ::testing::Values(ValueCase{-7.0, 2.0}, ValueCase{-1.0000001, 2.0}, ValueCase{-1.0, 2.0},
                                           ValueCase{-0.75, 1.0}, ValueCase{-0.5, 0.0}, ValueCase{-0.25, 0.0},
                                           ValueCase{0.0, 0.0}, ValueCase{0.125, 0.25}, ValueCase{0.5, 1.0},
                                           ValueCase{0.75, 1.0}, ValueCase{1.0, 1.0}, ValueCase{1e9, 1.0}));

class HandAntiderivative : public ::testing::TestWithParam<ValueCase> {};

// The area under the curve from -1 V, with the end values continued
// straight on either side.
TEST_P(HandAntiderivative, IsTheAreaFromStart) {
    const HandTable hand;
    EXPECT_EQ(antiderivative(hand.table, GetParam().v), GetParam().expected) << GetParam().v;
}

INSTANTIATE_TEST_SUITE_P(Points, HandAntiderivative,
                         ::testing::Values(ValueCase{-3.0, -4.0}, ValueCase{-1.0, 0.0}, ValueCase{-0.75, 0.375},
                                           ValueCase{-0.5, 0.5}, ValueCase{-0.25, 0.5}, ValueCase{0.0, 0.5},
                                           ValueCase{0.25, 0.5625}, ValueCase{0.5, 0.75}, ValueCase{1.0, 1.25},
                                           ValueCase{3.0, 3.25}));

// Steps of the drive voltage straddling the kink at 0 V, where the curve's
// mean over the step differs from its value at the step's middle. t is the
// threshold 0.1 x step; over [-s, s] with s <= 0.5 the mean is s / 2.
constexpr double kThreshold = 0.1 * 0.5;

struct AdaaCase {
    const char* name;
    double u;
    double uPrev;
    double expected;
};

void PrintTo(const AdaaCase& c, std::ostream* os) { *os << c.name; }

class HandAdaa : public ::testing::TestWithParam<AdaaCase> {};

TEST_P(HandAdaa, MidpointBelowATenthOfAStepMeanFromThereOn) {
    const AdaaCase& c = GetParam();
    const HandTable hand;
    EXPECT_NEAR(adaaValue(hand.table, c.u, c.uPrev), c.expected, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HandAdaa,
    ::testing::Values(AdaaCase{"JustBelowTheThreshold", kThreshold / 2 * (1 - 1e-12), -kThreshold / 2, 0.0},
                      AdaaCase{"AtTheThreshold", kThreshold / 2, -kThreshold / 2, kThreshold / 4},
                      AdaaCase{"AtTheThresholdFalling", -kThreshold / 2, kThreshold / 2, kThreshold / 4},
                      AdaaCase{"TwiceTheThreshold", kThreshold, -kThreshold, kThreshold / 2},
                      AdaaCase{"AcrossTheWholeTable", 1.5, -1.5, (1.75 - -1.0) / 3.0},
                      AdaaCase{"BeyondTheLastPoint", 2.0, 1.5, 1.0}, AdaaCase{"BelowTheFirstPoint", -2.0, -1.5, 2.0}),
    [](const ::testing::TestParamInfo<AdaaCase>& info) { return std::string(info.param.name); });

// Without a step the estimate is the curve itself, bit for bit.
TEST(TransferTable, AdaaWithoutAStepIsTheLookup) {
    const HandTable hand;
    for (double v : {-3.0, -0.8, 0.0, 0.3, 0.61, 5.0})
        EXPECT_EQ(adaaValue(hand.table, v, v), lookup(hand.table, v)) << v;
}

struct GridCase {
    const char* name;
    const TriodeStageConfig* config;
    float rate;
    double start;
    double step;
    double last;
    std::uint64_t zeroPoint;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class BuiltGrid : public ::testing::TestWithParam<GridCase> {};

// The start is a whole number of steps, so u = 0 is a point; both tables
// share the grid. The same starts result at 44100 Hz.
TEST_P(BuiltGrid, StartStepAndZeroPoint) {
    const GridCase& c = GetParam();
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    for (const TriodeTransferTable* table : {&stage->plateVoltageTable, &stage->plateCurrentTable}) {
        EXPECT_EQ(table->count, 4097u);
        EXPECT_EQ(table->start, c.start);
        EXPECT_EQ(table->step, c.step);
        EXPECT_EQ(pointOf(*table, 4096), c.last);
        EXPECT_EQ(pointOf(*table, c.zeroPoint), 0.0);
    }
    EXPECT_EQ(stage->sampleRate, static_cast<double>(c.rate));
}

const GridCase kGrids[] = {
    {"FirstAt48000", &kFirstStageConfig, 48000.0f, -22.03125, 0.009765625, 17.96875, 2256},
    {"FirstAt44100", &kFirstStageConfig, 44100.0f, -22.03125, 0.009765625, 17.96875, 2256},
    {"SecondAt48000", &kSecondStageConfig, 48000.0f, -42.12890625, 0.01953125, 37.87109375, 2157},
    {"SecondAt44100", &kSecondStageConfig, 44100.0f, -42.12890625, 0.01953125, 37.87109375, 2157},
};

INSTANTIATE_TEST_SUITE_P(Stages, BuiltGrid, ::testing::ValuesIn(kGrids),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

class BuiltTables : public ::testing::TestWithParam<GridCase> {};

// Point 0 is deep in cut-off: the plate sits at the load line's zero-current
// end, Ip0 x acLoadResistance above Vp0, to within the solver's 1e-12 A
// (1e-7 V through the load line). About 135.329 V for the first stage.
TEST_P(BuiltTables, FirstPointIsCutOff) {
    const GridCase& c = GetParam();
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    const double cutOff = stage->operatingPoint.plateCurrent * c.config->acLoadResistance;
    EXPECT_NEAR(stage->plateVoltageTable.values[0], cutOff, 1e-6);
    EXPECT_NEAR(stage->plateCurrentTable.values[0], 0.0, 1e-12);
    if (c.config == &kFirstStageConfig) {
        EXPECT_NEAR(stage->plateVoltageTable.values[0], 135.329, 0.0005);
    }
}

// The rest drive voltage falls between points, so the rest plate voltage is
// small but not 0 (about -5.3e-5 V for the first stage at 48000 Hz), and the
// rest current is within a fraction of a microampere of Ip0.
TEST_P(BuiltTables, RestValuesSitNearTheOperatingPoint) {
    const GridCase& c = GetParam();
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    EXPECT_NE(stage->step.restPlateVoltage, 0.0);
    EXPECT_LT(std::fabs(stage->step.restPlateVoltage), 1e-3);
    EXPECT_LT(std::fabs(stage->step.restPlateCurrent - stage->operatingPoint.plateCurrent), 1e-6);
    if (c.config == &kFirstStageConfig && c.rate == 48000.0f) {
        EXPECT_NEAR(stage->step.restPlateVoltage, -5.3e-5, 0.05e-5);
    }
}

// The plate current's table keeps no integral, since the stage only looks it
// up; for the table operations it is a second curve of another shape, so the
// tests below give a copy of it an integral of its own.
struct IntegratedCopy {
    explicit IntegratedCopy(const TriodeTransferTable& source)
        : integral(source.count), table{source.start, source.step, source.count, source.values, integral.data()} {
        integrateTable(table);
    }
    std::vector<double> integral;
    TriodeTransferTable table;
};

TEST(TransferTable, PlateCurrentKeepsNoIntegral) {
    BuiltStage stage(kFirstStageConfig);
    ASSERT_TRUE(stage.built);
    EXPECT_EQ(stage->plateCurrentTable.integral, nullptr);
    EXPECT_NE(stage->plateVoltageTable.integral, nullptr);
}

// The antiderivative is 0 at start and integral[i] at every point, and it is
// continuous: just either side of each point, the ends included, it differs
// from integral[i] by no more than the curve's area over that distance.
TEST_P(BuiltTables, AntiderivativeMeetsTheIntegralAtEveryPoint) {
    const GridCase& c = GetParam();
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    IntegratedCopy current(stage->plateCurrentTable);
    for (const TriodeTransferTable* table : {&stage->plateVoltageTable, &current.table}) {
        const double* values = table->values;
        const double largest = std::fabs(*std::max_element(
            values, values + table->count, [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
        const double distance = 1e-7 * table->step;
        EXPECT_EQ(antiderivative(*table, table->start), 0.0);
        for (std::uint64_t i = 0; i < table->count; ++i) {
            const double u = pointOf(*table, i);
            ASSERT_EQ(antiderivative(*table, u), table->integral[i]) << "point " << i;
            const double slack = 1.01 * distance * largest + 1e-14 * std::fabs(table->integral[i]);
            ASSERT_NEAR(antiderivative(*table, u - distance), table->integral[i], slack) << "below point " << i;
            ASSERT_NEAR(antiderivative(*table, u + distance), table->integral[i], slack) << "above point " << i;
        }
    }
}

// Its slope is the lookup curve, inside the table and on its continuations:
// a central difference over a hundredth of a step between points.
TEST_P(BuiltTables, AntiderivativeSlopeIsTheCurve) {
    const GridCase& c = GetParam();
    BuiltStage stage(*c.config, c.rate);
    ASSERT_TRUE(stage.built);
    IntegratedCopy current(stage->plateCurrentTable);
    for (const TriodeTransferTable* table : {&stage->plateVoltageTable, &current.table}) {
        const double h = table->step;
        const double scale = std::max(std::fabs(table->values[0]), std::fabs(table->values[table->count - 1]));
        for (double position = -300.5; position < 4400.0; position += 37.25) {
            const double v = table->start + position * h;
            const double delta = 0.01 * h;
            const double slope = (antiderivative(*table, v + delta) - antiderivative(*table, v - delta)) / (2 * delta);
            ASSERT_NEAR(slope, lookup(*table, v), 1e-6 * scale) << "at " << v << " V";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, BuiltTables, ::testing::ValuesIn(kGrids),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// A build at another rate keeps count, step and storage, moves only what
// depends on the rate and puts the state at rest; building for the first
// rate again gives the first tables bit for bit.
TEST(TransferTable, RebuildAtAnotherRate) {
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
        BuiltStage stage(*config, 48000.0f);
        ASSERT_TRUE(stage.built);
        const BuiltStage reference(*config, 48000.0f);
        for (int n = 0; n < 500; ++n)
            stage->process(0.5 * std::sin(0.05 * n));
        const double* values = stage->plateVoltageTable.values;
        const double* integral = stage->plateVoltageTable.integral;

        ASSERT_TRUE(stage->build(44100.0f));
        EXPECT_EQ(stage->plateVoltageTable.count, 4097u);
        EXPECT_EQ(stage->plateVoltageTable.step, reference.stage.plateVoltageTable.step);
        EXPECT_EQ(stage->plateVoltageTable.values, values);
        EXPECT_EQ(stage->plateVoltageTable.integral, integral);
        EXPECT_EQ(stage->plateCurrentTable.integral, nullptr);
        EXPECT_EQ(stage->step.couplingCapVoltage, 0.0);
        EXPECT_EQ(stage->step.cathodeAcVoltage, 0.0);
        EXPECT_EQ(stage->step.previousDrive, stage->restDrive());
        EXPECT_NEAR(stage->step.couplingCapResistance, 1.0 / 44100.0, 1e-20);
        EXPECT_NEAR(stage->step.cathodeCapGain, 1.0 / (44100.0 * 2.5e-5), 1e-12);
        EXPECT_NE(stage->step.cathodeDenominator, reference.stage.step.cathodeDenominator);

        ASSERT_TRUE(stage->build(48000.0f));
        const std::size_t bytes = 4097 * sizeof(double);
        EXPECT_EQ(std::memcmp(stage->plateVoltageTable.values, reference.stage.plateVoltageTable.values, bytes), 0);
        EXPECT_EQ(std::memcmp(stage->plateVoltageTable.integral, reference.stage.plateVoltageTable.integral, bytes), 0);
        EXPECT_EQ(std::memcmp(stage->plateCurrentTable.values, reference.stage.plateCurrentTable.values, bytes), 0);
        EXPECT_EQ(stage->step.restPlateVoltage, reference.stage.step.restPlateVoltage);
        EXPECT_EQ(stage->step.restPlateCurrent, reference.stage.step.restPlateCurrent);
    }
}

} // namespace
} // namespace fernwick::test
