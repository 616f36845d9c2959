// The output coupling capacitor: 0.047 µF into 1 MΩ after the second plate.
// It must keep the DC that asymmetric clipping leaves on a sustained note
// out of the output, pass the lowest string untouched, and leave silence
// exactly silent.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/output_coupling.h"
#include "tests/support/control_values.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

// Amplitude of a steady sine of `hz` after the capacitor, relative to its
// amplitude before, measured over whole periods once the start has died out.
double sineGainDb(double rate, double hz) {
    OutputCoupling coupling;
    coupling.setSampleRate(static_cast<float>(rate));
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const std::size_t settle = static_cast<std::size_t>(2.0 * rate);
    const std::size_t periods = static_cast<std::size_t>(std::ceil(4.0 * hz));
    const std::size_t measured = static_cast<std::size_t>(std::llround(periods * rate / hz));
    double in = 0.0, out = 0.0;
    for (std::size_t n = 0; n < settle + measured; ++n) {
        const double x = std::sin(w * static_cast<double>(n));
        const double y = coupling.process(x);
        if (n >= settle) {
            in += x * x;
            out += y * y;
        }
    }
    return 10.0 * std::log10(out / in);
}

// At every usual host rate: the low E string passes untouched, the corner
// 1 / (2 pi RC) = 3.39 Hz is 3 dB down, and two octaves below it the first
// order's 6 dB an octave has set in. A coefficient left at another rate's
// value moves the corner by the ratio of the rates.
struct CornerCase {
    double rate;
    double hz;
    double expectedDb;
    double toleranceDb;
};

TEST(OutputCoupling, PassesTheGuitarAndCutsAtItsCorner) {
    const double corner = 1.0 / (2.0 * std::numbers::pi * 0.047);
    std::vector<CornerCase> cases = {{48000.0, 1000.0, 0.0, 0.01}};
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        cases.push_back({rate, 82.41, 0.0, 0.01}); // the low E string
        cases.push_back({rate, corner, -3.0103, 0.01});
        cases.push_back({rate, corner / 4.0, -12.30, 0.02});
    }
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        EXPECT_NEAR(sineGainDb(c.rate, c.hz), c.expectedDb, c.toleranceDb);
    }
}

// After a step the output decays as e^(-t/RC): 1/e of the step after 47 ms.
TEST(OutputCoupling, AStepDecaysWithTheTimeConstant) {
    for (const double rate : {44100.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        OutputCoupling coupling;
        coupling.setSampleRate(static_cast<float>(rate));
        const std::size_t n = static_cast<std::size_t>(std::llround(0.047 * rate));
        double y = 0.0;
        for (std::size_t i = 0; i <= n; ++i)
            y = coupling.process(1.0);
        EXPECT_NEAR(y, std::exp(-1.0), 2e-3);
        coupling.reset();
        EXPECT_EQ(coupling.process(0.0), 0.0);
    }
}

// A sustained note of constant strength at high gain: the bias shift of the
// clipping stages is a constant offset on the plate, which must not reach the
// output. Averaged over whole periods from 0.5 s on, the output holds no DC
// above 1e-4 of its peak.
TEST(OutputCoupling, ASustainedHighGainNoteLeavesNoDc) {
    struct Setting {
        const char* name;
        ControlValues controls;
    };
    const Setting settings[] = {
        {"gain 9", controlValues({{kBass, 6.0f}, {kMid, 7.0f}, {kTreble, 6.5f}, {kGain, 9.0f}})},
        {"gain 10.5", controlValues({{kBass, 4.0f}, {kMid, 6.0f}, {kGain, 10.5f}})},
        {"gain 11, bright", controlValues({{kGain, 11.0f}, {kBright, 1.0f}})},
    };
    constexpr double kRate = 48000.0;
    constexpr double kHz = 196.0; // G string, 196 periods a second
    constexpr std::size_t kBlock = 1024;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        ConnectedInstance instance(kRate);
        ASSERT_TRUE(instance.instance);
        for (std::size_t row = 0; row < kControlCount; ++row)
            instance.controls[row] = setting.controls[row];
        instance->activate();
        const std::size_t total = static_cast<std::size_t>(1.5 * kRate);
        std::vector<float> output;
        output.reserve(total + kBlock);
        for (std::size_t done = 0; done < total; done += kBlock) {
            for (std::size_t i = 0; i < kBlock; ++i)
                instance.input[i] =
                    0.35f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kHz * (done + i) / kRate));
            instance->run(kBlock);
            output.insert(output.end(), instance.output, instance.output + kBlock);
        }
        const std::size_t from = static_cast<std::size_t>(0.5 * kRate);
        const std::size_t to = from + static_cast<std::size_t>(kRate); // one second: whole periods
        double sum = 0.0, peak = 0.0;
        for (std::size_t n = from; n < to; ++n) {
            sum += output[n];
            peak = std::fmax(peak, std::fabs(output[n]));
        }
        ASSERT_GT(peak, 0.01);
        EXPECT_LT(std::fabs(sum / static_cast<double>(to - from)), 1e-4 * peak) << "peak " << peak;
    }
}

// Silence stays exact zeros through the whole chain at the highest gain: the
// capacitor sees a plate at rest and adds nothing of its own.
TEST(OutputCoupling, SilenceStaysExactlyZero) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance.controls[kGain] = 11.0f;
    instance.controls[kLevel] = 12.0f;
    instance.controls[kBright] = 1.0f;
    instance->activate();
    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ(processSample(instance->engine, 0.0f), 0.0f) << "sample " << n;
    EXPECT_EQ(instance->engine.outputCoupling.capacitorVoltage, 0.0);
}

} // namespace
} // namespace fernwick::test
