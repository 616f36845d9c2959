// The impulses the plug-in convolves with, as a host gets them: at the
// common rates their spectrum (a transform in double of the float impulse)
// is the model's; they are minimum phase (no other phase with that magnitude
// brings its energy in sooner); they are finite and die away before they
// end; odd rates render too; what cannot be rendered is refused; memory
// that cannot be had is reported; threads may render at once.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cabinets/cabinet_designs.h"
#include "cabinets/cabinets.h"
#include "kit/spectrum.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/emulated_threads.h"

namespace fernwick::cabinets {
namespace {

const Cabinet kCabinets[] = {Cabinet::OpenBack1x12, Cabinet::Closed2x12, Cabinet::Closed4x12, Cabinet::SmallCombo};

std::vector<float> render(Cabinet cabinet, double rate) {
    std::vector<float> impulse(impulseLength(rate));
    impulse.resize(renderImpulse(cabinet, rate, impulse.data()));
    return impulse;
}

std::size_t powerOfTwoAtLeast(std::size_t n) {
    std::size_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}

double peakOf(const std::vector<double>& signal) {
    double peak = 0.0;
    for (double value : signal)
        peak = std::fmax(peak, std::fabs(value));
    return peak;
}

// The rendered impulse's transform, in double: within 0.25 dB of the model
// wherever the model is within 100 dB of its largest value; below that,
// within 10^-5 of that largest value. The 0.25 dB is the cepstrum's wrap
// round its transform, at the bottom of the range (40 Hz, where the cones'
// suspension and the capsule fall away); 10^-5 (-100 dB) is far above the
// float impulse's rounding and far below anything heard.
struct SpectrumMismatch {
    double worstDecibels = 0.0;
    double worstFrequency = 0.0;
    double worstBelowFloor = 0.0; // relative to the model's largest value
};

SpectrumMismatch compareWithModel(Cabinet cabinet, double rate, const std::vector<float>& impulse) {
    const std::size_t size = powerOfTwoAtLeast(4 * impulse.size());
    std::vector<double> padded(size, 0.0);
    std::copy(impulse.begin(), impulse.end(), padded.begin());
    const std::vector<std::complex<double>> spectrum = kit::fourierTransform(padded);
    std::vector<double> model(spectrum.size());
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        model[k] = modelMagnitude(cabinet, static_cast<double>(k) * rate / static_cast<double>(size));
    const double largest = peakOf(model);
    SpectrumMismatch mismatch;
    for (std::size_t k = 1; k < spectrum.size(); ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(size);
        if (f < 40.0 || f > 0.45 * rate)
            continue;
        const double rendered = std::abs(spectrum[k]);
        if (model[k] >= 1e-5 * largest) {
            const double decibels = std::fabs(20.0 * std::log10(rendered / model[k]));
            if (decibels > mismatch.worstDecibels) {
                mismatch.worstDecibels = decibels;
                mismatch.worstFrequency = f;
            }
        } else {
            mismatch.worstBelowFloor = std::fmax(mismatch.worstBelowFloor, std::fabs(rendered - model[k]) / largest);
        }
    }
    return mismatch;
}

// Energy up to and including each sample.
std::vector<double> partialEnergy(const std::vector<double>& signal) {
    std::vector<double> energy(signal.size());
    double sum = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        sum += signal[n] * signal[n];
        energy[n] = sum;
    }
    return energy;
}

// The same magnitude with the phase of zero, delayed to the middle of `size`
// samples: the inverse transform of a real, even spectrum is the forward
// one over N.
std::vector<double> linearPhase(Cabinet cabinet, double rate, std::size_t size) {
    std::vector<double> magnitude(size);
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t bin = k <= size / 2 ? k : size - k;
        magnitude[k] = modelMagnitude(cabinet, static_cast<double>(bin) * rate / static_cast<double>(size));
    }
    const std::vector<std::complex<double>> half = kit::fourierTransform(magnitude);
    std::vector<double> impulse(size);
    for (std::size_t n = 0; n < size; ++n) {
        const std::size_t lag = n >= size / 2 ? n - size / 2 : size / 2 - n;
        impulse[n] = half[lag].real() / static_cast<double>(size);
    }
    return impulse;
}

// Through the all-pass (z^-1 - a) / (1 - a z^-1), whose zero 1/a lies outside
// the unit circle: the magnitude as before, the phase no longer minimum.
std::vector<double> allPassed(const std::vector<double>& signal, double a) {
    std::vector<double> out(signal.size() * 2, 0.0);
    double previousIn = 0.0, previousOut = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double in = n < signal.size() ? signal[n] : 0.0;
        out[n] = -a * in + previousIn + a * previousOut;
        previousIn = in;
        previousOut = out[n];
    }
    return out;
}

using CabinetAtRate = std::tuple<Cabinet, double>;

std::string label(const testing::TestParamInfo<CabinetAtRate>& info) {
    std::string name;
    for (const char* c = cabinetName(std::get<0>(info.param)); *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name + "_" + std::to_string(static_cast<int>(std::get<1>(info.param)));
}

class RenderedImpulse : public testing::TestWithParam<CabinetAtRate> {};

TEST_P(RenderedImpulse, SpectrumIsTheModels) {
    const auto [cabinet, rate] = GetParam();
    const std::vector<float> impulse = render(cabinet, rate);
    ASSERT_EQ(impulse.size(), impulseLength(rate));
    const SpectrumMismatch mismatch = compareWithModel(cabinet, rate, impulse);
    EXPECT_LT(mismatch.worstDecibels, 0.25) << "at " << mismatch.worstFrequency << " Hz";
    EXPECT_LT(mismatch.worstBelowFloor, 1e-5);
}

TEST_P(RenderedImpulse, NoOtherPhaseBringsTheEnergyInSooner) {
    const auto [cabinet, rate] = GetParam();
    const std::vector<float> rendered = render(cabinet, rate);
    const std::vector<double> minimum(rendered.begin(), rendered.end());
    const std::vector<double> ownEnergy = partialEnergy(minimum);
    const double total = ownEnergy.back();
    // Same magnitude, same total energy (to within 10^-3: what differs is
    // below 40 Hz, where the cepstrum's wrap is largest against a response
    // already 20 dB down and more): the minimum-phase one has at least as
    // much of it by every sample.
    const std::vector<double> others[] = {linearPhase(cabinet, rate, powerOfTwoAtLeast(8 * minimum.size())),
                                          allPassed(minimum, 0.5), allPassed(minimum, 0.9)};
    for (const std::vector<double>& other : others) {
        const std::vector<double> otherEnergy = partialEnergy(other);
        ASSERT_NEAR(otherEnergy.back(), total, 1e-3 * total);
        for (std::size_t n = 0; n < minimum.size(); ++n)
            ASSERT_GE(ownEnergy[n], otherEnergy[n] - 1e-3 * total) << "sample " << n;
    }
    // And it starts at once: half its energy within the first millisecond.
    EXPECT_GT(ownEnergy[static_cast<std::size_t>(0.001 * rate)], 0.5 * total);
}

TEST_P(RenderedImpulse, IsFiniteAndDiesAwayBeforeItEnds) {
    const auto [cabinet, rate] = GetParam();
    const std::vector<float> impulse = render(cabinet, rate);
    ASSERT_FALSE(impulse.empty());
    for (float value : impulse)
        ASSERT_TRUE(std::isfinite(value));
    const auto quieter = [](float a, float b) { return std::fabs(a) < std::fabs(b); };
    const double peak = std::fabs(*std::max_element(impulse.begin(), impulse.end(), quieter));
    ASSERT_GT(peak, 0.0);
    const auto tailStart = impulse.begin() + static_cast<std::ptrdiff_t>(impulse.size() * 3 / 4);
    const double tail = std::fabs(*std::max_element(tailStart, impulse.end(), quieter));
    EXPECT_LT(20.0 * std::log10(tail / peak), -80.0);
    EXPECT_EQ(impulse.back(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(HostRates, RenderedImpulse,
                         testing::Combine(testing::ValuesIn(kCabinets),
                                          testing::Values(44100.0, 48000.0, 96000.0, 192000.0)),
                         label);

// The transform at one frequency, straight from its definition.
double magnitudeAt(const std::vector<float>& impulse, double frequency, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < impulse.size(); ++n)
        sum += static_cast<double>(impulse[n]) *
               std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
    return std::abs(sum);
}

// Any rate a host may run at: 60 ms of it, the model's level at 1 kHz, and
// at 0.45 of the rate nothing above what the model has there (nothing of the
// design folded down from above the host's Nyquist frequency).
TEST(RenderedImpulse, OddRatesRenderTheSameCabinet) {
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 12345.6, 88200.0, 176400.0, 384000.0}) {
        for (Cabinet cabinet : kCabinets) {
            const std::vector<float> impulse = render(cabinet, rate);
            ASSERT_EQ(impulse.size(), static_cast<std::size_t>(std::ceil(0.060 * rate))) << rate;
            for (float value : impulse)
                ASSERT_TRUE(std::isfinite(value)) << rate;
            const double atKilohertz = magnitudeAt(impulse, 1000.0, rate);
            EXPECT_NEAR(20.0 * std::log10(atKilohertz / modelMagnitude(cabinet, 1000.0)), 0.0, 0.05)
                << cabinetName(cabinet) << " at " << rate;
            const double high = 0.45 * rate;
            EXPECT_LT(std::fabs(magnitudeAt(impulse, high, rate) - modelMagnitude(cabinet, high)), 1e-5)
                << cabinetName(cabinet) << " at " << rate;
        }
    }
}

TEST(RenderedImpulse, RefusesWhatItCannotRender) {
    std::vector<float> buffer(100000, 7.0f);
    const double rates[] = {
        0.0, -48000.0, 999.0, 1.1e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double rate : rates) {
        EXPECT_EQ(impulseLength(rate), 0u) << rate;
        EXPECT_EQ(renderImpulse(Cabinet::Closed4x12, rate, buffer.data()), 0u) << rate;
    }
    for (const auto outside : {static_cast<Cabinet>(kCabinetCount), static_cast<Cabinet>(255)}) {
        EXPECT_EQ(cabinetName(outside), nullptr);
        EXPECT_EQ(renderImpulse(outside, 48000.0, buffer.data()), 0u);
        EXPECT_EQ(modelMagnitude(outside, 1000.0), 0.0);
    }
    EXPECT_EQ(renderImpulse(Cabinet::Closed4x12, 48000.0, nullptr), 0u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 7.0f; }));
    for (Cabinet cabinet : kCabinets)
        EXPECT_EQ(modelMagnitude(cabinet, 0.0), 0.0);
}

// A render takes its three buffers before it asks FFTW for anything; each
// one refused in turn makes it return 0, with everything it took given back.
TEST(RenderedImpulse, ReportsMemoryItCouldNotHave) {
    std::vector<float> buffer(impulseLength(48000.0), 7.0f);
    for (std::size_t failAt = 1; failAt <= 3; ++failAt) {
        const test::CountAllocations counter(failAt);
        EXPECT_EQ(renderImpulse(Cabinet::OpenBack1x12, 48000.0, buffer.data()), 0u) << failAt;
        EXPECT_EQ(counter.liveBlocks(), 0) << failAt;
    }
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 7.0f; }));
    EXPECT_EQ(renderImpulse(Cabinet::OpenBack1x12, 48000.0, buffer.data()), buffer.size());
}

// Hosts instantiate plug-ins and run their workers on threads of their own;
// FFTW's planner is shared by them all.
TEST(RenderedImpulse, ThreadsRenderingAtOnceGetWhatOneGetsAlone) {
    if (fernwick::test::emulatorStartsNoThreads())
        GTEST_SKIP() << fernwick::test::kNoThreadsReason;
    constexpr double kRate = 96000.0;
    std::vector<std::vector<float>> alone;
    for (Cabinet cabinet : kCabinets)
        alone.push_back(render(cabinet, kRate));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<float>> together(2 * kCabinetCount);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < together.size(); ++t)
            threads.emplace_back([&, t] { together[t] = render(kCabinets[t % kCabinetCount], kRate); });
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t t = 0; t < together.size(); ++t)
            ASSERT_EQ(together[t], alone[t % kCabinetCount]) << "thread " << t;
    }
}

// The plug-in's enumeration: each value is the cabinet its name says.
TEST(BuiltInCabinets, EachValueIsTheCabinetItsNameSays) {
    struct Case {
        Cabinet cabinet;
        const char* name;
        std::size_t cones;
        bool closed;
    };
    const Case cases[] = {{Cabinet::OpenBack1x12, "Open-back 1x12", 1, false},
                          {Cabinet::Closed2x12, "Closed-back 2x12", 2, true},
                          {Cabinet::Closed4x12, "Closed-back 4x12", 4, true},
                          {Cabinet::SmallCombo, "Small combo 1x10", 1, false}};
    static_assert(std::size(cases) == kCabinetCount);
    for (const Case& c : cases) {
        const CabinetDesign& design = *cabinetDesign(c.cabinet);
        EXPECT_STREQ(cabinetName(c.cabinet), c.name);
        EXPECT_EQ(design.array.count, c.cones) << c.name;
        EXPECT_EQ(design.enclosure.closed, c.closed) << c.name;
        EXPECT_EQ(design.openBack.open, !c.closed) << c.name;
    }
    EXPECT_NEAR(cabinetDesign(Cabinet::SmallCombo)->driver.coneRadius, 0.105, 0.01);
}

} // namespace
} // namespace fernwick::cabinets
