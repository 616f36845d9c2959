// Files the cabinet must refuse, each written here by the test: the refusal
// names the file and what is wrong with it, in words a guitarist can act on,
// and the impulse handed in stays as it was, so the cabinet that was playing
// goes on.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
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

// Half a second of a cabinet at `rate`, its peak at half of full scale.
std::vector<float> cabinet(int rate = kRate, double seconds = 0.5) {
    const std::vector<double> response = cascadeResponse(middleCabinet(rate), static_cast<std::size_t>(seconds * rate));
    double peak = 0.0;
    for (double v : response)
        peak = std::fmax(peak, std::fabs(v));
    return asFloats(response, 0.5 / peak);
}

std::string written(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
    EXPECT_TRUE(writeSound(path, format, rate, channels, samples)) << path;
    return path;
}

std::string cutFile(const std::string& path, int format) {
    written(path, format, kRate, 1, cabinet());
    EXPECT_TRUE(cutShort(path, 0.5)) << path;
    return path;
}

struct BadFile {
    const char* name;
    std::string (*make)(const FixtureFolder& folder);
    const char* expected; // the message says this
    double hostRate = kRate;
    bool asAnotherUser = false; // read by a user who may not read the file
};

void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.name; }

const BadFile kBadFiles[] = {
    {"EmptyPath", [](const FixtureFolder&) { return std::string(); }, "no impulse file given: the path is empty"},
    {"Missing", [](const FixtureFolder& f) { return f / "nothing-here.wav"; }, "nothing-here.wav: no such file"},
    {"Folder",
     [](const FixtureFolder& f) {
         EXPECT_EQ(mkdir((f / "cabinets.wav").c_str(), 0755), 0);
         return f / "cabinets.wav";
     },
     "cabinets.wav: is a folder, not an audio file"},
    {"NamedPipe",
     [](const FixtureFolder& f) {
         EXPECT_EQ(mkfifo((f / "pipe.wav").c_str(), 0644), 0);
         return f / "pipe.wav";
     },
     "pipe.wav: is not a regular file"},
    {"NoReadPermission",
     [](const FixtureFolder& f) {
         const std::string path = written(f / "locked.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, cabinet());
         EXPECT_EQ(chmod(path.c_str(), 0200), 0);
         return path;
     },
     "locked.wav: cannot be read: permission denied", kRate, true},
    {"Text",
     [](const FixtureFolder& f) {
         EXPECT_TRUE(writeBytes(f / "notes.txt", "Cabinet: 4x12, closed back, SM57 on the cap.\n"));
         return f / "notes.txt";
     },
     "notes.txt: is not an audio file"},
    {"RandomBytes",
     [](const FixtureFolder& f) {
         std::mt19937 bytes(20240501);
         std::string noise(4096, '\0');
         for (char& c : noise)
             c = static_cast<char>(bytes() & 0xFF);
         EXPECT_TRUE(writeBytes(f / "noise.wav", noise));
         return f / "noise.wav";
     },
     "noise.wav: is not an audio file"},
    // Half a second of 16-bit mono is 24000 frames of 2 bytes.
    {"WavCutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16); },
     "cut.wav: is cut short: its header promises 48000 bytes of samples"},
    {"FloatWavCutShort",
     [](const FixtureFolder& f) { return cutFile(f / "cut-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT); },
     "cut-float.wav: is cut short: its header promises 96000 bytes of samples"},
    {"Rf64CutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24); },
     "cut.rf64: is cut short: its header promises 72000 bytes of samples"},
    {"AiffCutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24); },
     "cut.aiff: is cut short"},
    {"Wave64CutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16); },
     "cut.w64: is cut short: its header promises 48000 bytes of samples"},
    {"AuCutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16); },
     "cut.au: is cut short: its header promises 48000 bytes of samples"},
    {"FlacCutShort", [](const FixtureFolder& f) { return cutFile(f / "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16); },
     "cut.flac: is cut short or damaged: only"},
    {"NoFrames",
     [](const FixtureFolder& f) { return written(f / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, {}); },
     "empty.wav: holds no samples"},
    {"SixteenChannels",
     [](const FixtureFolder& f) {
         return written(f / "array.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 16,
                        std::vector<float>(16 * 480, 0.1f));
     },
     "array.wav: has 16 channels; an impulse response has one or two"},
    {"NotANumber",
     [](const FixtureFolder& f) {
         std::vector<float> samples = cabinet();
         samples[1000] = std::numeric_limits<float>::quiet_NaN();
         return written(f / "nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, samples);
     },
     "nan.wav: sample 1000 is not a number"},
    {"Infinite",
     [](const FixtureFolder& f) {
         std::vector<float> samples = cabinet();
         samples = std::vector<float>(2 * samples.size(), 0.25f);
         samples[2 * 77 + 1] = -std::numeric_limits<float>::infinity();
         return written(f / "inf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, samples);
     },
     "inf.wav: sample 77 (right) is infinite"},
    {"Silent",
     [](const FixtureFolder& f) {
         return written(f / "zeros.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, 1, std::vector<float>(4800, 0.0f));
     },
     "zeros.wav: is silent"},
    {"OneHertz",
     [](const FixtureFolder& f) {
         return written(f / "slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(4, 0.5f));
     },
     "slow.wav: its sample rate of 1 Hz is outside 8000 to 768000 Hz"},
    {"TenMegahertz",
     [](const FixtureFolder& f) {
         return written(f / "fast.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000000, 1, cabinet());
     },
     "fast.wav: its sample rate of 10000000 Hz is outside 8000 to 768000 Hz"},
    // Two microphones wired in opposite polarity.
    {"ChannelsCancel",
     [](const FixtureFolder& f) {
         std::vector<float> pair;
         for (float v : cabinet()) {
             pair.push_back(v);
             pair.push_back(-v);
         }
         return written(f / "inverted.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, 2, pair);
     },
     "inverted.wav: its two channels cancel when mixed to mono"},
    // A 40 kHz burst at 96 kHz: nothing of it is left at a host's 48 kHz.
    {"AllAboveTheHostsBand",
     [](const FixtureFolder& f) {
         std::vector<float> burst(960);
         for (std::size_t n = 0; n < burst.size(); ++n)
             burst[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 40000.0 * n / 96000.0) *
                                           std::pow(std::sin(std::numbers::pi * n / burst.size()), 2));
         return written(f / "ultrasound.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 1, burst);
     },
     "ultrasound.wav: holds nothing below 24000 Hz"},
    {"HostRateZero",
     [](const FixtureFolder& f) {
         return written(f / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, cabinet());
     },
     "good.wav: the host's sample rate of 0 Hz is outside 8000 to 768000 Hz", 0.0},
    {"HostRateNotANumber",
     [](const FixtureFolder& f) {
         return written(f / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, cabinet());
     },
     "good.wav: the host's sample rate of nan Hz is outside", std::numeric_limits<double>::quiet_NaN()},
};

// What the load said, and whether the impulse handed in was left alone.
struct Outcome {
    bool ok = true;
    std::string message;
    bool untouched = false;
    std::string trouble; // why the load could not be tried as asked
};

Outcome loadOver(const std::string& path, double hostRate) {
    Impulse previous;
    previous.allocate(3, 44100.0);
    previous.samples[0] = 1.0f;
    previous.samples[1] = 2.0f;
    previous.samples[2] = 3.0f;
    const float* before = previous.samples;
    const LoadReport report = loadImpulseFile(path.c_str(), hostRate, previous);
    Outcome outcome;
    outcome.ok = report.ok;
    outcome.message = report.message;
    outcome.untouched = previous.samples == before && previous.length == 3 && previous.sampleRate == 44100.0 &&
                        previous.samples[0] == 1.0f && previous.samples[1] == 2.0f && previous.samples[2] == 3.0f;
    return outcome;
}

// The load on a thread of its own that has given up root for the
// unprivileged user and group 65534 (nobody), who has no right to read the
// file, as a guitarist's host does not; root itself reads whatever the
// permission bits say. The raw system calls change the calling thread's
// credentials alone (the C library's wrappers would change every
// thread's), so the test process stays root for the rest. The thread keeps
// root's supplementary groups, which give it nothing: the file grants its
// group no rights either. A test run by another user has that user's
// rights already.
Outcome loadAsAnotherUser(const std::string& path, double hostRate) {
    if (geteuid() != 0)
        return loadOver(path, hostRate);
    Outcome outcome;
#if defined(FERNWICK_TESTS_UNDER_EMULATION)
    // qemu-user cannot start the thread (see tests/impulses/CMakeLists.txt).
    outcome.trouble = "under qemu-user, run as an unprivileged user (ctest does, through setpriv)";
    return outcome;
#endif
    std::thread reader([&] {
        if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || syscall(SYS_setresuid, 65534, 65534, 65534) != 0) {
            outcome.trouble = "could not give up root";
            return;
        }
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            outcome.trouble = "the fixture's folder cannot be reached by uid " + std::to_string(syscall(SYS_geteuid));
            return;
        }
        outcome = loadOver(path, hostRate);
    });
    reader.join();
    if (geteuid() != 0)
        outcome.trouble = "the test process gave up root along with the thread";
    return outcome;
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithAMessageThatNamesTheProblem) {
    const BadFile& bad = GetParam();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = bad.make(folder);
    const Outcome outcome = bad.asAnotherUser ? loadAsAnotherUser(path, bad.hostRate) : loadOver(path, bad.hostRate);
    ASSERT_EQ(outcome.trouble, "");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find(bad.expected), std::string::npos)
        << "said \"" << outcome.message << "\"\nexpected it to say \"" << bad.expected << "\"";
    EXPECT_TRUE(outcome.untouched) << "the impulse that was playing was changed";
}

INSTANTIATE_TEST_SUITE_P(Impulses, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A long path's message keeps the problem: the name is cut, at a character's
// boundary, and the problem said whole.
TEST(BadFileMessages, KeepTheProblemWhenTheNameIsLong) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    std::string name;
    while (name.size() < 200)   // under the 255 bytes a file name may have
        name += "Ünterwäsche-"; // two-byte characters, so a cut could split one
    name += ".wav";
    const Outcome outcome = loadOver(folder / name, kRate);
    EXPECT_FALSE(outcome.ok);
    EXPECT_LT(outcome.message.size(), impulses::kReportLength);
    const std::string ending = "...: no such file";
    ASSERT_GE(outcome.message.size(), ending.size());
    EXPECT_EQ(outcome.message.substr(outcome.message.size() - ending.size()), ending) << outcome.message;
    // Every byte of the cut name still belongs to a whole UTF-8 character.
    const std::string cutName = outcome.message.substr(0, outcome.message.size() - ending.size());
    EXPECT_EQ(name.compare(0, cutName.size(), cutName), 0);
    const unsigned char next = static_cast<unsigned char>(name[cutName.size()]);
    EXPECT_NE(next & 0xC0, 0x80) << "the name was cut inside a character";
}

} // namespace
} // namespace fernwick::test
