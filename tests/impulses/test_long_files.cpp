// Files longer than a second: the cabinet takes the first second and says
// so, and of an hour-long file reads only that second. The hour is a real
// file: a header claiming 3600 s of 16-bit samples, the first second of
// them written, the rest a hole the file system keeps as zeros without
// storing them, so the test costs a few kilobytes of disk.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "impulses/impulse_file.h"
#include "tests/impulses/cabinet_shapes.h"
#include "tests/impulses/fixture_files.h"

namespace fernwick::test {
namespace {

using impulses::Impulse;
using impulses::loadImpulseFile;
using impulses::LoadReport;

void putLittleEndian(std::string& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A canonical 44-byte header of 16-bit mono PCM (format tag 1) and the
// samples that follow, the file made `frames` frames long in all.
bool writeLongWav(const std::string& path, int rate, std::uint64_t frames, const std::vector<std::int16_t>& first) {
    const std::uint64_t dataBytes = 2 * frames;
    std::string header = "RIFF";
    putLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 1, 2);        // PCM
    putLittleEndian(header, 1, 2);        // one channel
    putLittleEndian(header, rate, 4);     // frames per second
    putLittleEndian(header, 2 * rate, 4); // bytes per second
    putLittleEndian(header, 2, 2);        // bytes per frame
    putLittleEndian(header, 16, 2);       // bits per sample
    header += "data";
    putLittleEndian(header, dataBytes, 4);
    for (std::int16_t sample : first)
        putLittleEndian(header, static_cast<std::uint16_t>(sample), 2);
    if (!writeBytes(path, header))
        return false;
    return truncate(path.c_str(), static_cast<off_t>(44 + dataBytes)) == 0;
}

// Bytes this process has read through the kernel so far (read, pread and
// the like), from /proc/self/io; -1 where that cannot be had.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST(LongFiles, OfAnHourTheFirstSecondIsReadAndUsedAndTheNoteSaysSo) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    constexpr int kRate = 48000;
    const std::vector<double> response = cascadeResponse(middleCabinet(kRate), kRate);
    double peak = 0.0;
    for (double v : response)
        peak = std::fmax(peak, std::fabs(v));
    std::vector<std::int16_t> first;
    for (double v : response)
        first.push_back(static_cast<std::int16_t>(std::lround(16000.0 * v / peak)));
    const std::string path = folder / "hour.wav";
    const std::uint64_t hour = 3600ull * kRate;
    ASSERT_TRUE(writeLongWav(path, kRate, hour, first));

    const long long before = bytesRead();
    ASSERT_GE(before, 0) << "/proc/self/io cannot be read";
    Impulse impulse;
    const LoadReport report = loadImpulseFile(path.c_str(), kRate, impulse);
    const long long read = bytesRead() - before;
    ASSERT_TRUE(report.ok) << report.message;
    std::printf("%lld bytes read of the hour's %llu\n", read, static_cast<unsigned long long>(44 + 2 * hour));
    EXPECT_STREQ(report.message, "hour.wav: uses the first 1 s of 3600 s");
    // The header, the second's 96000 bytes and what a reader reads ahead;
    // the file is 345.6 MB.
    EXPECT_LT(read, 1 << 20) << "bytes read for the first second of an hour";

    ASSERT_EQ(impulse.length, static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < impulse.length; ++i)
        ASSERT_EQ(impulse.samples[i], first[i] / 32768.0f) << "sample " << i;
}

// A second and a half at 44.1 kHz: the first second, brought to 48 kHz, is
// all that plays. A loud tone fills the half second after it, and none of
// it comes through.
TEST(LongFiles, OfASecondAndAHalfTheFirstSecondIsUsedAtTheHostsRate) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    constexpr int kRate = 44100;
    std::vector<float> samples(kRate * 3 / 2, 0.0f);
    samples[kRate / 2] = 0.5f;
    for (std::size_t n = kRate + 500; n < samples.size(); ++n)
        samples[n] = static_cast<float>(0.9 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / kRate));
    const std::string path = folder / "long.flac";
    ASSERT_TRUE(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kRate, 1, samples));

    Impulse impulse;
    const LoadReport report = loadImpulseFile(path.c_str(), 48000.0, impulse);
    ASSERT_TRUE(report.ok) << report.message;
    EXPECT_STREQ(report.message, "long.flac: uses the first 1 s of 1.5 s");
    EXPECT_LE(impulse.length, 48000u);
    // The click alone: 0.5 across the band, and no 1 kHz tone on top.
    const std::vector<float> host(impulse.samples, impulse.samples + impulse.length);
    for (double hz : {300.0, 1000.0, 5000.0})
        EXPECT_NEAR(std::abs(spectrumAt(host, hz, 48000.0)), 0.5, 0.01) << hz << " Hz";
}

} // namespace
} // namespace fernwick::test
