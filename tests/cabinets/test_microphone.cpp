// The dynamic cardioid: its pickup of a spherical wave against the wave's own
// pressure and gradient, taken here by differencing e^(-jkr) / r, and its
// capsule's voicing.

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "cabinets/air.h"
#include "cabinets/microphone.h"

namespace fernwick::cabinets {
namespace {

std::complex<double> sphericalWave(double k, double r) { return std::polar(1.0 / r, -k * r); }

// Half pressure, half gradient along the capsule's axis, the gradient
// scaled to give the pressure for a plane wave on axis (∂p/∂x = -jk p).
std::complex<double> cardioidByDifference(double k, double r, double cosArrival) {
    const double h = 1e-6 * std::fmin(r, 1.0 / k);
    const std::complex<double> p = sphericalWave(k, r);
    const std::complex<double> gradient = (sphericalWave(k, r + h) - sphericalWave(k, r - h)) / (2.0 * h);
    const std::complex<double> minusJk(0.0, -k);
    return (0.5 * p + 0.5 * cosArrival * gradient / minusJk) / p;
}

TEST(CardioidPickup, IsHalfPressureHalfGradientOfASphericalWave) {
    for (double r : {0.03, 0.1, 0.5, 3.0}) {
        for (double f : {40.0, 150.0, 1000.0, 8000.0}) {
            for (double degrees : {0.0, 45.0, 90.0, 150.0}) {
                const double k = wavenumber(f);
                const double c = std::cos(degrees * std::numbers::pi / 180.0);
                const std::complex<double> expected = cardioidByDifference(k, r, c);
                const std::complex<double> got = cardioidPickup(k, r, c);
                EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-7) << r << " m, " << f << " Hz, " << degrees << "°";
            }
        }
    }
}

// On axis: 3 dB of lift where kr = 1/2, 6 dB per octave below it, and the
// lift at 100 Hz the larger the nearer.
TEST(CardioidPickup, ProximityLiftGrowsAsTheSourceComesCloser) {
    for (double r : {0.05, 0.1, 0.3}) {
        const double corner = kSpeedOfSound / (4.0 * std::numbers::pi * r);
        EXPECT_NEAR(20.0 * std::log10(std::abs(cardioidPickup(wavenumber(corner), r, 1.0))), 3.01, 0.01) << r;
        const double low = corner / 64.0;
        const double octave =
            std::abs(cardioidPickup(wavenumber(low), r, 1.0)) / std::abs(cardioidPickup(wavenumber(2.0 * low), r, 1.0));
        EXPECT_NEAR(20.0 * std::log10(octave), 6.02, 0.01) << r;
    }
    double previous = 1.0;
    for (double r : {2.0, 1.0, 0.5, 0.25, 0.12, 0.06, 0.03}) {
        const double lift = std::abs(cardioidPickup(wavenumber(100.0), r, 1.0));
        EXPECT_GT(lift, previous) << r;
        previous = lift;
    }
    // 3 cm from a point: kr = 0.055 at 100 Hz, 19 dB of lift.
    EXPECT_GT(20.0 * std::log10(previous), 18.0);
    // From the side only the pressure half hears: no lift at all.
    EXPECT_NEAR(std::abs(cardioidPickup(wavenumber(50.0), 0.03, 0.0)), 0.5, 1e-12);
}

// The capsule alone: flat through the middle, the presence peak where it is
// set, falling away at both ends.
TEST(Capsule, FlatMiddlePresencePeakAndFallingEnds) {
    const Microphone microphone;
    const auto level = [&](double f) { return 20.0 * std::log10(capsuleMagnitude(microphone, f)); };
    for (double f = 300.0; f <= 1500.0; f *= 1.1)
        EXPECT_NEAR(level(f), 0.0, 0.5) << f << " Hz";
    double loudest = -1e9, at = 0.0;
    for (double f = 2000.0; f < 12000.0; f *= 1.001) {
        if (level(f) > loudest) {
            loudest = level(f);
            at = f;
        }
    }
    EXPECT_NEAR(at, microphone.presenceFrequency, 0.1 * microphone.presenceFrequency);
    EXPECT_NEAR(loudest, microphone.presenceGainDb, 1.0);
    EXPECT_LT(level(30.0), -12.0);
    EXPECT_LT(level(20000.0), -6.0);
    EXPECT_NEAR(level(80000.0) - level(160000.0), 12.04, 0.1);
}

} // namespace
} // namespace fernwick::cabinets
