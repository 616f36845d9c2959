// What the anti-aliasing of the triode stages buys: the whole preamplifier
// at gain 10 driven hard by a 1 V sine near 3 kHz at 48000 Hz, its aliased
// energy measured with the stages played as the plug-in plays them and with
// a plain reading of the plate voltage curve.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kit/spectrum.h"
#include "plugin/float_mode.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {

using namespace kit;
namespace {

// 1025 periods in a window of 16384 samples: 3002.93 Hz. At exactly 3 kHz, 16
// samples a period, every alias would fold onto a harmonic and hide there;
// with 1025 periods, prime to the window, an alias lands on a harmonic's bin
// only for harmonic numbers in the thousands. Harmonics 1 to 7 lie below
// 24 kHz; all energy on other bins but DC is aliased (or left from settling).
constexpr std::size_t kWindow = 16384;
constexpr std::size_t kPeriods = 1025;
constexpr std::size_t kHarmonics = 7;
constexpr std::size_t kSettling = 48000; // 1 s: many times the cathodes' time constants

struct Energies {
    double harmonic = 0.0;
    double aliased = 0.0;
    double aliasedToHarmonicDb() const { return 10.0 * std::log10(aliased / harmonic); }
};

template <PlateReading reading>
Energies measure() {
    ConnectedInstance instance(48000.0);
    instance.controls[kGain] = 10.0f;
    instance->activate();
    PreampEngine& engine = instance->engine;
    const FlushToZeroScope flushToZero;
    std::vector<double> window(kWindow);
    for (std::size_t n = 0; n < kSettling + kWindow; ++n) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(kPeriods * (n % kWindow)) / kWindow;
        const float y = processSample<reading>(engine, static_cast<float>(std::sin(phase)));
        if (n >= kSettling)
            window[n - kSettling] = y;
    }
    const std::vector<double> power = powerSpectrum(window);
    Energies energies;
    for (std::size_t bin = 1; bin < power.size(); ++bin) {
        if (bin % kPeriods == 0 && bin / kPeriods <= kHarmonics)
            energies.harmonic += power[bin];
        else
            energies.aliased += power[bin];
    }
    return energies;
}

// Measured through the whole preamp: aliased energy 43.9 dB below the
// harmonics' anti-aliased, 37.3 dB below them plain, 6.6 dB gained (with the
// stages alone, the linear path passing the signal through: 24.0, 15.0 and
// 9 dB). The output is deterministic; the 5 dB asserted leaves room for a
// change to the linear path, not for noise.
TEST(Aliasing, AntiAliasedStagesAliasLessThanPlainOnes) {
    const Energies antiAliased = measure<PlateReading::kAntiAliased>();
    const Energies plain = measure<PlateReading::kPlain>();
    std::printf("aliased to harmonic energy: anti-aliased %.2f dB, plain %.2f dB\n", antiAliased.aliasedToHarmonicDb(),
                plain.aliasedToHarmonicDb());
    EXPECT_GT(antiAliased.harmonic, 0.0);
    EXPECT_LT(antiAliased.aliasedToHarmonicDb(), plain.aliasedToHarmonicDb() - 5.0);
}

} // namespace
} // namespace fernwick::test
