// Impulse files at other rates than the host's, brought to it: the
// converted response is the file's response (magnitude and phase) over the
// band both rates carry, delayed by the lead-in the converter's ringing is
// kept in, no longer than a second at the host's rate, and its last
// milliseconds are not lost.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "impulses/impulse_file.h"
#include "impulses/resampling.h"
#include "tests/impulses/cabinet_shapes.h"
#include "tests/impulses/fixture_files.h"

namespace fernwick::test {
namespace {

using impulses::Impulse;
using impulses::loadImpulseFile;
using impulses::LoadReport;

struct Rates {
    const char* name;
    int file;
    double host;
    // The most the converted spectrum may differ from the file's, as a share
    // of the file's peak magnitude, up to 0.45 of the lower rate (0.9 of its
    // Nyquist frequency). Measured: up to 4e-5 converting up, 4e-4 down.
    double tolerance;
};

void PrintTo(const Rates& rates, std::ostream* os) { *os << rates.name; }

const Rates kRates[] = {
    {"From44100To48000", 44100, 48000.0, 1e-4},   {"From22050To48000", 22050, 48000.0, 1e-4},
    {"From8000To48000", 8000, 48000.0, 1e-4},     {"From44100To96000", 44100, 96000.0, 1e-4},
    {"From48000To44100", 48000, 44100.0, 1e-4},   {"From96000To48000", 96000, 48000.0, 1e-3},
    {"From192000To48000", 192000, 48000.0, 1e-3}, {"From48000To48000", 48000, 48000.0, 0.0}, // not converted
};

// A cabinet that each rate can hold: its top roll-off below 0.35 of the rate.
std::vector<Biquad> cabinetAt(double rate) {
    std::vector<Biquad> c;
    addButterworth4(c, true, 90.0, rate);
    c.push_back(peakingBiquad(std::min(2500.0, 0.2 * rate), 1.2, 4.0, rate));
    addButterworth4(c, false, std::min(5000.0, 0.35 * rate), rate);
    return c;
}

class Conversion : public ::testing::TestWithParam<Rates> {};

TEST_P(Conversion, KeepsTheFilesResponseOverTheBandBothRatesCarry) {
    const Rates& rates = GetParam();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::vector<float> file = asFloats(cascadeResponse(cabinetAt(rates.file), rates.file * 3 / 10));
    const std::string path = folder / "cabinet.wav";
    ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rates.file, 1, file));

    Impulse impulse;
    const LoadReport report = loadImpulseFile(path.c_str(), rates.host, impulse);
    ASSERT_TRUE(report.ok) << report.message;
    EXPECT_STREQ(report.message, "");
    EXPECT_EQ(impulse.sampleRate, rates.host);
    const double lower = std::min<double>(rates.file, rates.host);
    const std::vector<float> host(impulse.samples, impulse.samples + impulse.length);
    // At the host's own rate nothing is converted: the file's samples, bit
    // for bit. (Its spectrum over itself is not exactly 1 on every target:
    // the C runtime's complex division may round differently.)
    if (rates.file == rates.host) {
        EXPECT_EQ(host, file);
        return;
    }
    // The lead-in, read off the phase at 200 Hz: 8 samples of the lower
    // rate, made of whole samples of the file's.
    const double probeHz = 200.0;
    const double leadIn = -std::arg(spectrumAt(host, probeHz, rates.host) / spectrumAt(file, probeHz, rates.file)) /
                          (2.0 * std::numbers::pi * probeHz);
    if (rates.file == rates.host) {
        // Nothing to convert: the file's samples, bit for bit.
        ASSERT_EQ(host.size(), file.size());
        for (std::size_t i = 0; i < file.size(); ++i)
            ASSERT_EQ(host[i], file[i]) << "sample " << i;
        return;
    }
    EXPECT_GE(leadIn, impulses::kLeadInSamples / lower - 1e-7);
    EXPECT_LE(leadIn, impulses::kLeadInSamples / lower + 1.0 / rates.file + 1e-7);
    // As many seconds as the file and its lead-in, at the host's rate.
    EXPECT_NEAR(static_cast<double>(impulse.length), (file.size() / double(rates.file) + leadIn) * rates.host, 2.0);

    double peak = 0.0;
    for (int i = 0; i <= 400; ++i)
        peak =
            std::max(peak, std::abs(cascadeAt(cabinetAt(rates.file), 20.0 * std::pow(1000.0, i / 400.0), rates.file)));
    double worst = 0.0;
    double worstHz = 0.0;
    const double top = 0.45 * lower;
    for (int i = 0; i <= 200; ++i) {
        const double hz = 20.0 * std::pow(top / 20.0, i / 200.0);
        const std::complex<double> original = spectrumAt(file, hz, rates.file);
        const std::complex<double> back =
            spectrumAt(host, hz, rates.host) * std::polar(1.0, 2.0 * std::numbers::pi * hz * leadIn);
        const double error = std::abs(back - original) / peak;
        if (error > worst) {
            worst = error;
            worstHz = hz;
        }
    }
    std::printf("%s: worst difference %.2e of the peak, at %.0f Hz\n", rates.name, worst, worstHz);
    EXPECT_LE(worst, rates.tolerance) << "at " << worstHz << " Hz";
}

// A click in the last 5 ms of a file exactly one second long is all there at
// the host's rate: flat at 0.5 across the band, as in the file.
TEST_P(Conversion, KeepsTheLastMillisecondsOfASecondLongFile) {
    const Rates& rates = GetParam();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    std::vector<float> file(static_cast<std::size_t>(rates.file), 0.0f);
    file[file.size() - static_cast<std::size_t>(rates.file / 200)] = 0.5f;
    const std::string path = folder / "click.wav";
    ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rates.file, 1, file));

    Impulse impulse;
    const LoadReport report = loadImpulseFile(path.c_str(), rates.host, impulse);
    ASSERT_TRUE(report.ok) << report.message;
    EXPECT_STREQ(report.message, "") << "a file of exactly one second is used whole";
    EXPECT_LE(impulse.length, static_cast<std::size_t>(rates.host));
    const std::vector<float> host(impulse.samples, impulse.samples + impulse.length);
    for (double hz : {100.0, 1000.0, 0.3 * std::min<double>(rates.file, rates.host)})
        EXPECT_NEAR(std::abs(spectrumAt(host, hz, rates.host)), 0.5, 0.01) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Impulses, Conversion, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<Rates>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
