// The real-cepstrum reconstruction against filters whose minimum-phase
// impulse is known in closed form: recursive filters with every pole and zero
// inside the unit circle (their own impulse is the answer, run sample by
// sample), and a zero outside it, which the reconstruction must reflect
// inside.

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "cabinets/minimum_phase.h"

namespace fernwick::cabinets {
namespace {

// b[0] + b[1] z^-1 + b[2] z^-2 over 1 + a[1] z^-1 + a[2] z^-2.
struct Biquad {
    double b[3];
    double a[3];
};

struct KnownFilter {
    const char* name;
    Biquad sections[2];
    std::size_t sectionCount;
};

std::ostream& operator<<(std::ostream& out, const KnownFilter& filter) { return out << filter.name; }

// Poles at radius r and angle w: a1 = -2 r cos w, a2 = r².
Biquad resonator(double r, double w, double b0, double b1, double b2) {
    return {{b0, b1, b2}, {1.0, -2.0 * r * std::cos(w), r * r}};
}

const KnownFilter kKnownFilters[] = {
    {"resonance at 0.1π, zero at 0.9", {resonator(0.9, 0.1 * std::numbers::pi, 1.0, -0.9, 0.0)}, 1},
    // Slow poles (r = 0.995: a decay of some 1400 samples to -60 dB) and a
    // double zero just inside z = 1, a high-pass as a cone on its suspension.
    {"high-pass, slow poles", {resonator(0.995, 0.02, 1.0, -1.98, 0.9801)}, 1},
    {"two sections, a peak and a notch",
     {resonator(0.97, 0.3, 1.0, -1.2, 0.5), resonator(0.8, 1.9, 1.0, 2.0 * 0.95 * std::cos(2.5), 0.95 * 0.95)},
     2},
};

std::complex<double> response(const KnownFilter& filter, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    std::complex<double> h = 1.0;
    for (std::size_t s = 0; s < filter.sectionCount; ++s) {
        const Biquad& q = filter.sections[s];
        h *= (q.b[0] + z1 * (q.b[1] + z1 * q.b[2])) / (q.a[0] + z1 * (q.a[1] + z1 * q.a[2]));
    }
    return h;
}

std::vector<double> impulseByRecursion(const KnownFilter& filter, std::size_t length) {
    std::vector<double> signal(length, 0.0);
    signal[0] = 1.0;
    for (std::size_t s = 0; s < filter.sectionCount; ++s) {
        const Biquad& q = filter.sections[s];
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& value : signal) {
            const double x = value;
            const double y = q.b[0] * x + q.b[1] * x1 + q.b[2] * x2 - q.a[1] * y1 - q.a[2] * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            value = y;
        }
    }
    return signal;
}

class MinimumPhaseOfKnownFilter : public testing::TestWithParam<KnownFilter> {};

TEST_P(MinimumPhaseOfKnownFilter, ImpulseIsTheFiltersOwn) {
    const KnownFilter& filter = GetParam();
    constexpr std::size_t kSize = 16384;
    MinimumPhase minimumPhase(kSize);
    ASSERT_TRUE(minimumPhase.ready());
    for (std::size_t k = 0; k <= kSize / 2; ++k)
        minimumPhase.magnitude()[k] = std::abs(response(filter, 2.0 * std::numbers::pi * k / kSize));
    ASSERT_TRUE(minimumPhase.transform());
    const std::vector<double> expected = impulseByRecursion(filter, kSize);
    double peak = 0.0;
    for (double value : expected)
        peak = std::fmax(peak, std::fabs(value));
    for (std::size_t n = 0; n < 4000; ++n)
        ASSERT_NEAR(minimumPhase.impulse()[n], expected[n], 1e-9 * peak) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Filters, MinimumPhaseOfKnownFilter, testing::ValuesIn(kKnownFilters));

// |1 - 2 z^-1| = |2 - z^-1| at every frequency; of the two only 2 - z^-1 has
// its zero (at 0.5) inside the unit circle.
TEST(MinimumPhase, ReflectsAZeroOutsideTheUnitCircle) {
    constexpr std::size_t kSize = 1024;
    MinimumPhase minimumPhase(kSize);
    ASSERT_TRUE(minimumPhase.ready());
    for (std::size_t k = 0; k <= kSize / 2; ++k)
        minimumPhase.magnitude()[k] = std::abs(1.0 - 2.0 * std::polar(1.0, -2.0 * std::numbers::pi * k / kSize));
    ASSERT_TRUE(minimumPhase.transform());
    EXPECT_NEAR(minimumPhase.impulse()[0], 2.0, 1e-9);
    EXPECT_NEAR(minimumPhase.impulse()[1], -1.0, 1e-9);
    for (std::size_t n = 2; n < kSize; ++n)
        ASSERT_NEAR(minimumPhase.impulse()[n], 0.0, 1e-9) << "sample " << n;
}

TEST(MinimumPhase, RefusesWhatHasNoLogarithm) {
    constexpr std::size_t kSize = 64;
    struct Case {
        const char* name;
        double value; // at bin 5, every other bin 0
    };
    const Case cases[] = {{"every bin 0", 0.0},
                          {"a bin not a number", std::numeric_limits<double>::quiet_NaN()},
                          {"a bin infinite", std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        MinimumPhase minimumPhase(kSize);
        ASSERT_TRUE(minimumPhase.ready());
        for (std::size_t k = 0; k <= kSize / 2; ++k)
            minimumPhase.magnitude()[k] = 0.0;
        minimumPhase.magnitude()[5] = c.value;
        EXPECT_FALSE(minimumPhase.transform()) << c.name;
    }
}

TEST(MinimumPhase, RefusesSizesItCannotFold) {
    for (std::size_t size : {0, 2, 3, 100, 1000}) {
        const MinimumPhase minimumPhase(size);
        EXPECT_FALSE(minimumPhase.ready()) << size;
    }
}

} // namespace
} // namespace fernwick::cabinets
