// Impulse files in the encodings libsndfile writes, read back at the file's
// own rate: each sample is the value the file holds (an integer over the
// format's full scale, or the float itself), and a stereo file is the mean
// of its two channels.

#include <cmath>
#include <cstdint>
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

constexpr int kRate = 48000;

struct Encoding {
    const char* name;
    const char* extension;
    int format;
    int bits; // of an integer encoding; 0 for floats
};

void PrintTo(const Encoding& encoding, std::ostream* os) { *os << encoding.name; }

const Encoding kEncodings[] = {
    {"Wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
    {"Wav24", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
    {"Wav32", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32},
    {"WavFloat", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
    {"WavExtensible24", "wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 24},
    {"Flac16", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
    {"Flac24", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
    {"Aiff16", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
    {"Aiff24", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
    {"AiffFloat", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0},
    {"Wave64_24", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 24},
    {"Caf24", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 24},
};

// A channel of a cabinet at 30 % of full scale as the file will hold it,
// and what reading it must give: for an integer encoding the integer of
// `bits` bits nearest to it, which reads as that integer over 2^(bits-1);
// for floats the float itself.
struct Channel {
    std::vector<int> integers; // full 32-bit scale, the bits below the encoding's cleared
    std::vector<float> floats;
    std::vector<float> expected;
};

Channel channelOf(const std::vector<Biquad>& shape, int bits, std::size_t frames) {
    const std::vector<double> response = cascadeResponse(shape, frames);
    double peak = 0.0;
    for (double v : response)
        peak = std::fmax(peak, std::fabs(v));
    Channel channel;
    const std::int64_t step = bits > 0 ? std::int64_t{1} << (32 - bits) : 1;
    for (double v : response) {
        const double value = 0.3 * v / peak;
        const std::int64_t integer = std::llround(value * 2147483648.0 / static_cast<double>(step)) * step;
        channel.integers.push_back(static_cast<int>(integer));
        channel.floats.push_back(static_cast<float>(value));
        channel.expected.push_back(bits > 0 ? static_cast<float>(static_cast<double>(integer) / 2147483648.0)
                                            : static_cast<float>(value));
    }
    return channel;
}

bool writeChannels(const std::string& path, const Encoding& encoding, const std::vector<const Channel*>& channels) {
    const std::size_t frames = channels[0]->integers.size();
    std::vector<int> integers;
    std::vector<float> floats;
    for (std::size_t i = 0; i < frames; ++i) {
        for (const Channel* channel : channels) {
            integers.push_back(channel->integers[i]);
            floats.push_back(channel->floats[i]);
        }
    }
    const int count = static_cast<int>(channels.size());
    return encoding.bits > 0 ? writeIntegers(path, encoding.format, kRate, count, integers)
                             : writeSound(path, encoding.format, kRate, count, floats);
}

void expectSamples(const Impulse& impulse, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(impulse.length, expected.size()) << what;
    EXPECT_EQ(impulse.sampleRate, kRate) << what;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (impulse.samples[i] != expected[i] && wrong++ < 3)
            ADD_FAILURE() << what << ": sample " << i << " is " << impulse.samples[i] << ", the file holds "
                          << expected[i];
    EXPECT_EQ(wrong, 0u) << what;
}

class GoodFiles : public ::testing::TestWithParam<Encoding> {};

TEST_P(GoodFiles, ReadAsTheSamplesTheyHoldAndStereoAsTheMeanOfItsChannels) {
    const Encoding& encoding = GetParam();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::size_t frames = 9600; // 0.2 s
    const Channel left = channelOf(middleCabinet(kRate), encoding.bits, frames);
    const Channel right = channelOf(brightCabinet(kRate), encoding.bits, frames);

    std::vector<float> mean(frames);
    for (std::size_t i = 0; i < frames; ++i)
        mean[i] = static_cast<float>((static_cast<double>(left.expected[i]) + right.expected[i]) / 2.0);

    struct Variant {
        const char* name;
        std::vector<const Channel*> channels;
        const std::vector<float>* expected;
    };
    // A stereo file of one response twice is as loud as the response: the
    // reason the pair is mixed as its mean.
    const Variant variants[] = {
        {"mono", {&left}, &left.expected},
        {"stereo", {&left, &right}, &mean},
        {"stereo, both channels the same", {&left, &left}, &left.expected},
    };
    for (const Variant& variant : variants) {
        const std::string path = folder / (std::string("cabinet.") + encoding.extension);
        ASSERT_TRUE(writeChannels(path, encoding, variant.channels)) << variant.name;
        Impulse impulse;
        const LoadReport report = loadImpulseFile(path.c_str(), kRate, impulse);
        ASSERT_TRUE(report.ok) << variant.name << ": " << report.message;
        EXPECT_STREQ(report.message, "") << variant.name;
        expectSamples(impulse, *variant.expected, variant.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Impulses, GoodFiles, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
