// The loudness measure against a computation of its own definition by
// another road: the weighted power gain as an integral over frequency of the
// response's |H(f)|², weighed by BS.1770's K-weighting evaluated from the
// standard's own 48 kHz coefficients on the unit circle and by the guitar's
// spectrum written as the physics gives it, (110 Hz / f)² under a 4th-order
// Butterworth high-pass at 110 Hz and a 2nd-order low-pass at 10 kHz. Then
// what must not change how loud a cabinet sounds (delay, polarity, the rate
// it is rendered at) and what has no loudness to normalise.

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "impulses/loudness.h"
#include "tests/impulses/cabinet_shapes.h"
#include "tests/support/allocation_counter.h"

namespace fernwick::test {
namespace {

using impulses::loudnessGain;
using impulses::weightedPowerGain;

// ITU-R BS.1770-4, tables 1 and 2, at 48 kHz.
const std::vector<Biquad> kKWeighting = {
    {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
    {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
};

double guitarSpectrum(double hz) {
    const double ratio = 110.0 / hz;
    return ratio * ratio / (1.0 + std::pow(ratio, 8)) / (1.0 + std::pow(hz / 10000.0, 4));
}

double weightAt(double hz) { return std::norm(cascadeAt(kKWeighting, hz, 48000.0)) * guitarSpectrum(hz); }

// ∫ W |H|² df / ∫ W df from 0 to 24 kHz, in steps of 1 Hz at their middles.
template <typename Response>
double integratedPowerGain(Response response) {
    double weighted = 0.0;
    double weights = 0.0;
    for (double hz = 0.5; hz < 24000.0; hz += 1.0) {
        const double w = weightAt(hz);
        weighted += w * std::norm(response(hz));
        weights += w;
    }
    return weighted / weights;
}

double decibels(double power) { return 10.0 * std::log10(power); }

struct Shape {
    const char* name;
    std::vector<Biquad> (*cascade)(double rate);
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

const Shape kShapes[] = {
    {"Bright", brightCabinet},
    {"Dark", darkCabinet},
    {"Middle", middleCabinet},
    {"Honking", honkingCabinet},
};

class LoudnessOfACabinet : public ::testing::TestWithParam<Shape> {};

// The time-domain measure and the frequency-domain integral agree within
// 0.05 dB. What is left (measured: up to 0.035 dB, for the dark cabinet,
// which passes least of the top) is the bilinear transform's compression
// of the guitar's weighting above a few kHz at 48 kHz, which weighs a wire
// a little less there than the integral does.
TEST_P(LoudnessOfACabinet, IsItsWeightedPowerGainIntegratedOverFrequency) {
    const Shape& shape = GetParam();
    const std::vector<Biquad> cascade = shape.cascade(48000.0);
    const std::vector<float> impulse = asFloats(cascadeResponse(cascade, 24000));
    const double measured = decibels(weightedPowerGain(impulse.data(), impulse.size(), 48000.0));
    const double integrated = decibels(integratedPowerGain([&](double hz) { return cascadeAt(cascade, hz, 48000.0); }));
    std::printf("%s: %.4f dB measured, %.4f dB integrated\n", shape.name, measured, integrated);
    EXPECT_NEAR(measured, integrated, 0.05);
    // The gain undoes it.
    EXPECT_NEAR(20.0 * std::log10(loudnessGain(impulse.data(), impulse.size(), 48000.0)), -integrated, 0.05);
}

// The same cabinet rendered at other rates (its biquads designed anew at
// each) is as loud: within 0.05 dB of its 48 kHz rendering from 44.1 to
// 768 kHz (measured: 0.034 dB at most, the same compression). Below
// 44.1 kHz the cookbook's biquads no longer draw the same cabinet.
TEST_P(LoudnessOfACabinet, DoesNotDependOnTheRateItIsRenderedAt) {
    const Shape& shape = GetParam();
    auto gainAt = [&](double rate) {
        const std::vector<float> impulse =
            asFloats(cascadeResponse(shape.cascade(rate), static_cast<std::size_t>(0.5 * rate)));
        return decibels(weightedPowerGain(impulse.data(), impulse.size(), rate));
    };
    const double at48 = gainAt(48000.0);
    for (double rate : {44100.0, 88200.0, 96000.0, 192000.0, 768000.0}) {
        std::printf("%s at %.0f Hz: %+.4f dB from 48 kHz\n", shape.name, rate, gainAt(rate) - at48);
        EXPECT_NEAR(gainAt(rate), at48, 0.05) << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Impulses, LoudnessOfACabinet, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// A response 64 samples long (1.3 ms), whose spectrum no cascade gives: the
// reference integrates its own discrete-time Fourier transform.
TEST(LoudnessOfAShortResponse, IsItsWeightedPowerGainIntegratedOverFrequency) {
    std::vector<float> impulse = asFloats(cascadeResponse(middleCabinet(48000.0), 64));
    for (std::size_t n = 32; n < impulse.size(); ++n)
        impulse[n] *= static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * (n - 32.0) / 32.0));
    const double measured = decibels(weightedPowerGain(impulse.data(), impulse.size(), 48000.0));
    const double integrated =
        decibels(integratedPowerGain([&](double hz) { return spectrumAt(impulse, hz, 48000.0); }));
    EXPECT_NEAR(measured, integrated, 0.05);
}

// Neither when the sound arrives nor which way the cone first moves changes
// how loud a cabinet is; its level does, one for one.
TEST(LoudnessGain, IgnoresDelayAndPolarityAndUndoesLevel) {
    const std::vector<float> cabinet = asFloats(cascadeResponse(middleCabinet(48000.0), 9600));
    const double gain = loudnessGain(cabinet.data(), cabinet.size(), 48000.0);
    ASSERT_GT(gain, 0.0);

    std::vector<float> delayed(100, 0.0f);
    delayed.insert(delayed.end(), cabinet.begin(), cabinet.end());
    std::vector<float> inverted, quieter;
    for (float v : cabinet) {
        inverted.push_back(-v);
        quieter.push_back(0.1f * v);
    }
    EXPECT_NEAR(loudnessGain(delayed.data(), delayed.size(), 48000.0), gain, gain * 1e-9);
    EXPECT_NEAR(loudnessGain(inverted.data(), inverted.size(), 48000.0), gain, gain * 1e-12);
    EXPECT_NEAR(loudnessGain(quieter.data(), quieter.size(), 48000.0), 10.0 * gain, gain * 1e-5);

    // A plain wire is the reference.
    const float wire = 1.0f;
    EXPECT_EQ(loudnessGain(&wire, 1, 48000.0), 1.0);
    const float halfWire = -0.5f;
    EXPECT_EQ(loudnessGain(&halfWire, 1, 96000.0), 2.0);
}

// What cannot be brought to a loudness gets no gain: 0, never a huge or
// non-finite one.
TEST(LoudnessGain, IsZeroForWhatHasNoLoudness) {
    const std::vector<float> zeros(4800, 0.0f);
    const std::vector<float> whisper(4800, 1e-30f); // 600 dB under a wire
    std::vector<float> withNaN = asFloats(cascadeResponse(middleCabinet(48000.0), 4800));
    withNaN[10] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInfinity = withNaN;
    withInfinity[10] = std::numeric_limits<float>::infinity();
    const std::vector<float> cabinet = asFloats(cascadeResponse(middleCabinet(48000.0), 4800));
    struct Case {
        const char* name;
        const float* samples;
        std::size_t length;
        double rate;
    } cases[] = {
        {"silence", zeros.data(), zeros.size(), 48000.0},
        {"a whisper", whisper.data(), whisper.size(), 48000.0},
        {"not a number", withNaN.data(), withNaN.size(), 48000.0},
        {"an infinity", withInfinity.data(), withInfinity.size(), 48000.0},
        {"no samples", cabinet.data(), 0, 48000.0},
        {"no buffer", nullptr, 4800, 48000.0},
        {"a rate of zero", cabinet.data(), cabinet.size(), 0.0},
        {"a rate that is not a number", cabinet.data(), cabinet.size(), std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loudnessGain(c.samples, c.length, c.rate), 0.0) << c.name;
}

// Cheap enough and free of side effects to run anywhere: a second of
// response at 192 kHz is measured without allocating.
TEST(LoudnessGain, AllocatesNothing) {
    const std::vector<float> cabinet = asFloats(cascadeResponse(middleCabinet(192000.0), 192000));
    CountAllocations count;
    EXPECT_GT(loudnessGain(cabinet.data(), cabinet.size(), 192000.0), 0.0);
    EXPECT_EQ(count.allocations(), 0u);
}

} // namespace
} // namespace fernwick::test
