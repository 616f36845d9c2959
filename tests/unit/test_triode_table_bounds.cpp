// No drive voltage, however far out or not a number, makes the table
// operations read outside their arrays or convert an out-of-range value to an
// index. The arrays sit between guard values that no read inside them could
// produce; the native build also runs these tests under the address and
// undefined-behaviour sanitizers, which stop at any such read or conversion.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/triode_fixture.h"

namespace fernwick::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGuard = 1e300;

// A table of 9 points between 0 and 4 V whose arrays have guards on both sides.
struct GuardedTable {
    GuardedTable() {
        for (int i = 0; i < 9; ++i)
            storage[1 + i] = static_cast<double>(i % 3); // 0 1 2 0 1 2 0 1 2
        table.values = storage + 1;
        table.integral = storage + 12;
        integrateTable(table);
    }
    double storage[22] = {kGuard, 0, 0, 0, 0, 0, 0, 0, 0, 0, kGuard, kGuard, 0, 0, 0, 0, 0, 0, 0, 0, 0, kGuard};
    TriodeTransferTable table{0.0, 0.5, 9, nullptr, nullptr};
};

std::vector<double> drivesAround(const TriodeTransferTable& table) {
    const double last = table.start + static_cast<double>(table.count - 1) * table.step;
    const double max = std::numeric_limits<double>::max();
    return {kNaN,
            -kNaN,
            kInf,
            -kInf,
            max,
            -max,
            1e300,
            -1e300,
            1e19,
            -1e19,
            1.8446744073709552e19 * table.step,
            std::nextafter(table.start, -kInf),
            table.start,
            std::nextafter(table.start, kInf),
            std::nextafter(last, -kInf),
            last,
            std::nextafter(last, kInf),
            0.0,
            -0.0,
            std::numeric_limits<double>::denorm_min(),
            table.start + 0.5 * table.step};
}

// Every finite result stays within the curve's range, which a read of a guard
// would leave; only a drive voltage that is not a number gives one that is not.
TEST(TableBounds, LookupStaysInsideTheArrays) {
    const GuardedTable guarded;
    for (double v : drivesAround(guarded.table)) {
        const double y = lookup(guarded.table, v);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(y)) << v;
        } else {
            EXPECT_GE(y, 0.0) << v;
            EXPECT_LE(y, 2.0) << v;
        }
    }
}

// Inside the table the integral is at most 2 V x 4 V; outside it grows along
// the straight continuation by at most the end value times the distance.
TEST(TableBounds, AntiderivativeAndAdaaStayInsideTheArrays) {
    const GuardedTable guarded;
    const std::vector<double> drives = drivesAround(guarded.table);
    for (double v : drives) {
        const double area = antiderivative(guarded.table, v);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(area)) << v;
        } else if (std::isfinite(v)) {
            EXPECT_LE(std::fabs(area), 8.0 + 2.0 * std::fabs(v)) << v;
        }
        for (double previous : drives) {
            const double y = adaaValue(guarded.table, v, previous);
            if (std::isnan(v) || std::isnan(previous)) {
                EXPECT_TRUE(std::isnan(y)) << v << " after " << previous;
            } else if (std::isfinite(v) && std::isfinite(previous) && std::fabs(v) < 1e18 &&
                       std::fabs(previous) < 1e18) {
                EXPECT_GE(y, -1e-12) << v << " after " << previous;
                EXPECT_LE(y, 2.0 + 1e-12) << v << " after " << previous;
            }
        }
    }
}

// A non-number input spoils the stage's state until a reset, which brings
// it back to rest and to exact silence; infinite and huge inputs run through
// the same clamped operations.
TEST(TableBounds, StageSurvivesNonNumbersUntilReset) {
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
        BuiltStage stage(*config);
        ASSERT_TRUE(stage.built);
        for (double x : {kInf, -kInf, 1e300, -1e300, kNaN}) {
            stage->reset();
            stage->process(x);
            stage->process(x);
        }
        EXPECT_TRUE(std::isnan(stage->process(0.0)));
        EXPECT_TRUE(std::isnan(stage->step.couplingCapVoltage));
        EXPECT_TRUE(std::isnan(stage->step.previousDrive));
        stage->reset();
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ(stage->process(0.0), 0.0) << n;
    }
}

} // namespace
} // namespace fernwick::test
