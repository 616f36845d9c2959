// The cabinet plug-in as hosts meet it: through lv2_descriptor alone, with a
// host of the tests' own (kit/cabinet_host.h) that offers the worker, the
// log, options and state, and drives it block by block.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cabinets/cabinets.h"
#include "impulses/impulse_file.h"
#include "impulses/loudness.h"
#include "kit/cabinet_host.h"
#include "tests/impulses/fixture_files.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/emulated_threads.h"

namespace fernwick::test {
namespace {

using kit::CabinetHost;
using kit::CabinetHostOptions;

std::unique_ptr<CabinetHost> newHost(const CabinetHostOptions& options = {}) {
    auto host = std::make_unique<CabinetHost>(FERNWICK_CABINET_LIBRARY, options);
    EXPECT_TRUE(host->valid()) << host->error();
    return host;
}

std::vector<float> noise(std::size_t count, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = value(generator);
    return samples;
}

// The input played through the host in blocks of the given lengths, taken in
// turn (a 0 is an empty call), the last repeated.
std::vector<float> play(CabinetHost& host, const std::vector<float>& input, const std::vector<std::uint32_t>& blocks) {
    std::vector<float> output(input.size());
    std::size_t done = 0, turn = 0;
    while (done < input.size()) {
        const std::uint32_t wanted = blocks[std::min(turn++, blocks.size() - 1)];
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(wanted, input.size() - done));
        host.run(input.data() + done, output.data() + done, frames);
        done += frames;
    }
    return output;
}

// y = h * x, directly, in double.
std::vector<double> convolved(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        const std::size_t taps = std::min(h.size(), n + 1);
        for (std::size_t k = 0; k < taps; ++k)
            sum += static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
        y[n] = sum;
    }
    return y;
}

// The largest difference, relative to the reference's peak.
double worstRelative(const std::vector<float>& played, const std::vector<double>& reference, std::size_t from = 0) {
    double peak = 0.0, worst = 0.0;
    for (double r : reference)
        peak = std::max(peak, std::fabs(r));
    for (std::size_t n = from; n < played.size(); ++n)
        worst = std::max(worst, std::fabs(static_cast<double>(played[n]) - reference[n]));
    return peak > 0.0 ? worst / peak : worst;
}

// A built-in cabinet's impulse as the plug-in plays it: rendered at the rate
// and brought to the common loudness.
std::vector<float> builtInImpulse(std::uint32_t position, double rate) {
    std::vector<float> h(cabinets::impulseLength(rate));
    h.resize(cabinets::renderImpulse(static_cast<cabinets::Cabinet>(position), rate, h.data()));
    const double gain = impulses::loudnessGain(h.data(), h.size(), rate);
    for (float& s : h)
        s = static_cast<float>(s * gain);
    return h;
}

// A file's impulse as the plug-in plays it.
std::vector<float> fileImpulse(const std::string& path, double rate) {
    impulses::Impulse impulse;
    const impulses::LoadReport report = impulses::loadImpulseFile(path.c_str(), rate, impulse);
    EXPECT_TRUE(report.ok) << report.message;
    std::vector<float> h(impulse.samples, impulse.samples + impulse.length);
    const double gain = impulses::loudnessGain(h.data(), h.size(), rate);
    for (float& s : h)
        s = static_cast<float>(s * gain);
    return h;
}

// A cabinet-like response for a file: a decaying, darkening noise.
std::vector<float> fileResponse(std::size_t length, unsigned seed) {
    std::vector<float> h = noise(length, seed, 1.0f);
    double state = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        state = 0.7 * state + 0.3 * h[n];
        h[n] = static_cast<float>(state * std::exp(-static_cast<double>(n) / (0.01 * 48000.0)));
    }
    return h;
}

std::string writtenFile(const FixtureFolder& folder, const std::string& name, const std::vector<float>& h,
                        int rate = 48000) {
    const std::string path = folder / name;
    EXPECT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, h)) << path;
    return path;
}

// A file chosen through patch:Set, loaded by the worker, and in the
// plug-in's hands by the run after.
void loadThroughThePatch(CabinetHost& host, const std::string& path) {
    std::vector<float> silence(64, 0.0f), out(64);
    host.setImpulseFile(path);
    host.run(silence.data(), out.data(), 64);
    host.doWork();
}

bool logSays(const CabinetHost& host, const std::string& words) {
    return std::any_of(host.logLines.begin(), host.logLines.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
}

std::string logText(const CabinetHost& host) {
    std::string text;
    for (const std::string& line : host.logLines)
        text += line;
    return text;
}

// Each built-in cabinet is its impulse from sample 0: an impulse in gives
// the cabinet's impulse out, no sample late, at the common rates.
TEST(CabinetPlugin, EachBuiltInPlaysItsImpulseFromSampleZero) {
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (std::uint32_t position = 0; position < cabinets::kCabinetCount; ++position) {
            SCOPED_TRACE(std::string(cabinets::cabinetName(static_cast<cabinets::Cabinet>(position))) + " at " +
                         std::to_string(rate));
            auto host = newHost({rate});
            host->cabinet = static_cast<float>(position);
            host->activate();
            std::vector<float> impulse(static_cast<std::size_t>(rate / 10), 0.0f);
            impulse[0] = 1.0f;
            const std::vector<float> out = play(*host, impulse, {256});
            const std::vector<float> h = builtInImpulse(position, rate);
            std::vector<double> expected(impulse.size(), 0.0);
            for (std::size_t n = 0; n < std::min(h.size(), expected.size()); ++n)
                expected[n] = h[n];
            EXPECT_NE(out[0], 0.0f);
            EXPECT_LT(worstRelative(out, expected), 1e-6);
        }
}

// Whatever blocks the host hands over, from 1 frame to 8192, changing from
// call to call, with empty calls between, and whether or not it says its
// usual block length, the output is the same convolution.
TEST(CabinetPlugin, AnyBlockPatternPlaysTheSameConvolution) {
    const std::vector<float> input = noise(48000, 5);
    const std::vector<double> expected = convolved(input, builtInImpulse(2, 48000.0));
    struct Pattern {
        const char* name;
        std::vector<std::uint32_t> blocks;
        std::int32_t nominal;
    };
    std::vector<std::uint32_t> random;
    std::mt19937 lengths(9);
    for (int i = 0; i < 400; ++i)
        random.push_back(i % 7 == 3 ? 0 : std::uniform_int_distribution<std::uint32_t>(1, 8192)(lengths));
    const Pattern patterns[] = {{"1", {1}, 0},
                                {"64", {64}, 0},
                                {"1000", {1000}, 0},
                                {"8192", {8192}, 0},
                                {"256 as said", {256}, 256},
                                {"random with empty calls", random, 0},
                                {"random, 512 said", random, 512}};
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        CabinetHostOptions options;
        options.nominalBlockLength = pattern.nominal;
        auto host = newHost(options);
        host->cabinet = 2;
        host->activate();
        EXPECT_LT(worstRelative(play(*host, input, pattern.blocks), expected), 1e-6);
    }
}

// In place, as hosts connect it: the same as with separate buffers.
TEST(CabinetPlugin, InPlaceIsTheSameAsSeparateBuffers) {
    const std::vector<float> input = noise(20000, 6);
    auto apart = newHost();
    apart->activate();
    const std::vector<float> separate = play(*apart, input, {300});
    auto together = newHost();
    together->activate();
    std::vector<float> buffer = input;
    for (std::size_t done = 0; done < buffer.size(); done += 300) {
        const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(300, buffer.size() - done));
        together->run(buffer.data() + done, buffer.data() + done, frames);
    }
    EXPECT_EQ(buffer, separate);
}

// Moving the cabinet control fades from one cabinet to the next without a
// click, and once the fade is over the output is the new cabinet's alone.
TEST(CabinetPlugin, ChangingTheCabinetFadesWithoutAClick) {
    const double rate = 48000.0;
    std::vector<float> input(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 196.0 * n / rate) +
                                      0.2 * std::sin(2.0 * M_PI * 2093.0 * n / rate));
    const std::size_t change = 188 * 128; // at a block edge
    auto host = newHost();
    host->cabinet = 0;
    host->activate();
    std::vector<float> out(input.size());
    for (std::size_t done = 0; done < input.size(); done += 128) {
        if (done == change)
            host->cabinet = 3;
        host->run(input.data() + done, out.data() + done, 128);
    }
    const std::vector<double> before = convolved(input, builtInImpulse(0, rate));
    const std::vector<double> after = convolved(input, builtInImpulse(3, rate));
    double steepest = 0.0, steepestAlone = 0.0;
    for (std::size_t n = change - 2000; n < change + 2000; ++n) {
        steepest = std::max(steepest, std::fabs(static_cast<double>(out[n]) - out[n - 1]));
        steepestAlone =
            std::max({steepestAlone, std::fabs(before[n] - before[n - 1]), std::fabs(after[n] - after[n - 1])});
    }
    EXPECT_LT(steepest, 1.05 * steepestAlone);
    // 10 ms of fade, then the new cabinet's output exactly as if it had
    // played all along.
    EXPECT_LT(worstRelative(out, after, change + 480 + 128), 1e-6);
    EXPECT_LT(worstRelative(std::vector<float>(out.begin(), out.begin() + change),
                            std::vector<double>(before.begin(), before.begin() + change)),
              1e-6);
}

// Run makes no allocation, whatever reaches it: a cabinet change, a level
// move, a patch:Set it passes to the worker, a loaded file's filter handed
// over, a patch:Get answered, a filter sent back to be freed.
TEST(CabinetPlugin, RunAllocatesNothing) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string first = writtenFile(folder, "first.wav", fileResponse(9600, 1));
    const std::string second = writtenFile(folder, "second.wav", fileResponse(4800, 2));
    auto host = newHost();
    host->activate();
    std::vector<float> in = noise(512, 3), out(512);
    std::size_t allocations = 0;
    const auto block = [&] {
        host->prepareBlock(in.data(), out.data());
        {
            CountAllocations counter;
            host->pluginBlock(512);
            allocations += counter.allocations();
        }
        host->finishBlock();
    };
    for (int i = 0; i < 4; ++i)
        block();
    host->cabinet = 3;
    host->level = -6.0f;
    for (int i = 0; i < 4; ++i)
        block();
    for (const std::string& path : {first, second}) {
        host->setImpulseFile(path);
        block();
        host->doWork();
        for (int i = 0; i < 4; ++i)
            block();
        host->askImpulseFile();
        block();
        host->doWork(); // frees the filter the new one replaced
    }
    host->cabinet = 4;
    block();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(host->notifiedPaths.back(), second);
    EXPECT_EQ(host->pendingRequests(), 0u);
}

// A file chosen through patch:Set is loaded on the worker thread, plays from
// the block after, faded in over the cabinet before, brought to the common
// loudness; the host hears of it on the notify port, and again when it asks.
// The cabinet control chooses a built-in again, or the file.
TEST(CabinetPlugin, AnImpulseFilePlaysAndTheHostIsTold) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = writtenFile(folder, "my cab.wav", fileResponse(12000, 4), 44100);
    auto host = newHost();
    host->activate();
    std::vector<float> scratch(64, 0.0f);
    loadThroughThePatch(*host, path);
    EXPECT_TRUE(host->notifiedPaths.empty()) << "told before the file was loaded";
    const std::vector<float> input = noise(24000, 8);
    const std::vector<float> out = play(*host, input, {256});
    ASSERT_EQ(host->notifiedPaths.size(), 1u);
    EXPECT_EQ(host->notifiedPaths[0], path);
    EXPECT_TRUE(logSays(*host, "playing " + path)) << logText(*host);
    // The input history before the file arrived was silence; after the fade
    // the file's response alone.
    std::vector<float> history(64, 0.0f);
    history.insert(history.end(), input.begin(), input.end());
    std::vector<double> expected = convolved(history, fileImpulse(path, 48000.0));
    expected.erase(expected.begin(), expected.begin() + 64);
    EXPECT_LT(worstRelative(out, expected, 480 + 256), 1e-6);

    host->askImpulseFile();
    play(*host, noise(64, 1), {64});
    EXPECT_EQ(host->notifiedPaths.size(), 2u);

    // A built-in chosen on the control, then the file again.
    host->cabinet = 2;
    const std::vector<float> builtIn = play(*host, input, {256});
    const std::vector<double> cabinet = convolved(input, builtInImpulse(2, 48000.0));
    EXPECT_LT(worstRelative(std::vector<float>(builtIn.begin() + 2000, builtIn.end()),
                            std::vector<double>(cabinet.begin() + 2000, cabinet.end())),
              1e-3)
        << "the input before this stretch was other noise; after 40 ms of a 60 ms impulse it is small";
    host->cabinet = 4;
    const std::vector<float> again = play(*host, input, {256});
    const std::vector<double> file = convolved(input, fileImpulse(path, 48000.0));
    EXPECT_LT(worstRelative(std::vector<float>(again.begin() + 12000, again.end()),
                            std::vector<double>(file.begin() + 12000, file.end())),
              1e-3);
}

struct BadFile {
    const char* name;
    std::string (*make)(const FixtureFolder& folder);
    const char* expected; // the log says this
    bool asAnotherUser = false;
};

void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.name; }

std::string writtenSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& s) {
    EXPECT_TRUE(writeSound(path, format, rate, channels, s)) << path;
    return path;
}

const BadFile kBadFiles[] = {
    {"NotAudio",
     [](const FixtureFolder& f) {
         EXPECT_TRUE(writeBytes(f / "notes.txt", "Cabinet: 4x12, closed back, a dynamic microphone on the cap.\n"));
         return f / "notes.txt";
     },
     "notes.txt: is not an audio file"},
    {"Truncated",
     [](const FixtureFolder& f) {
         const std::string path =
             writtenSound(f / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, fileResponse(48000, 5));
         EXPECT_TRUE(cutShort(path, 0.5));
         return path;
     },
     "cut.wav: is cut short"},
    {"ZeroFrames",
     [](const FixtureFolder& f) {
         return writtenSound(f / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, {});
     },
     "empty.wav: holds no samples"},
    {"SixteenChannels",
     [](const FixtureFolder& f) {
         return writtenSound(f / "array.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 16,
                             std::vector<float>(16 * 480, 0.1f));
     },
     "array.wav: has 16 channels"},
    {"NotANumber",
     [](const FixtureFolder& f) {
         std::vector<float> h = fileResponse(4800, 6);
         h[100] = std::numeric_limits<float>::quiet_NaN();
         return writtenSound(f / "nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, h);
     },
     "nan.wav: sample 100 is not a number"},
    {"Infinite",
     [](const FixtureFolder& f) {
         std::vector<float> h = fileResponse(4800, 7);
         h[200] = std::numeric_limits<float>::infinity();
         return writtenSound(f / "inf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, h);
     },
     "inf.wav: sample 200 is infinite"},
    {"OneHertz",
     [](const FixtureFolder& f) {
         return writtenSound(f / "slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, fileResponse(10, 8));
     },
     "slow.wav: "},
    {"TenMegahertz",
     [](const FixtureFolder& f) {
         return writtenSound(f / "fast.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000000, 1, fileResponse(4800, 9));
     },
     "fast.wav: "},
    {"Folder",
     [](const FixtureFolder& f) {
         EXPECT_EQ(mkdir((f / "cabinets.wav").c_str(), 0755), 0);
         return f / "cabinets.wav";
     },
     "cabinets.wav: is a folder"},
    {"Missing", [](const FixtureFolder& f) { return f / "gone.wav"; }, "gone.wav: no such file"},
    {"NoPermission",
     [](const FixtureFolder& f) {
         const std::string path =
             writtenSound(f / "locked.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, fileResponse(4800, 10));
         EXPECT_EQ(chmod(path.c_str(), 0200), 0);
         return path;
     },
     "locked.wav: cannot be read: permission denied", true},
};

// What a bad file did to a host that had a good file playing: whether the
// output went on bit for bit as if the bad file had never been chosen, what
// the log said, and which file the host was told plays.
struct BadOutcome {
    bool untouched = false;
    std::string log;
    std::string lastNotified;
    std::string trouble;
};

BadOutcome chooseBadFile(const std::string& good, const std::string& bad) {
    BadOutcome outcome;
    const std::vector<float> input = noise(9600, 11);
    std::vector<float> scratch(64, 0.0f);
    const auto played = [&](bool chooseBad) {
        auto host = newHost();
        host->activate();
        loadThroughThePatch(*host, good);
        play(*host, noise(4096, 12), {256});
        if (chooseBad) {
            loadThroughThePatch(*host, bad);
        } else {
            std::vector<float> silence(64, 0.0f), out(64);
            host->run(silence.data(), out.data(), 64);
            host->doWork();
        }
        std::vector<float> out = play(*host, input, {256});
        if (chooseBad) {
            outcome.log = logText(*host);
            outcome.lastNotified = host->notifiedPaths.empty() ? "" : host->notifiedPaths.back();
        }
        return out;
    };
    const std::vector<float> without = played(false);
    const std::vector<float> with = played(true);
    outcome.untouched = with == without;
    return outcome;
}

// The same in a child process that has given up root for user and group
// 65534, who may not read the file: root reads whatever the permission bits
// say, a guitarist's host does not.
BadOutcome chooseBadFileAsAnotherUser(const std::string& good, const std::string& bad) {
    int channel[2];
    if (pipe(channel) != 0)
        return {false, "", "", "no pipe to the child"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string reply;
        // The library is opened while the child may still read the build's
        // folder (under /root, say, which the unprivileged user may not);
        // the host's own dlopen then finds it loaded.
        const bool loaded = dlopen(FERNWICK_CABINET_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
        if (!loaded) {
            reply = "!the cabinet's library did not load";
        } else if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                      setresuid(65534, 65534, 65534) != 0)) {
            reply = "!could not give up root";
        } else {
            const BadOutcome outcome = chooseBadFile(good, bad);
            reply = std::string(outcome.untouched ? "1" : "0") + outcome.lastNotified + "\n" + outcome.log;
        }
        const ssize_t wrote = write(channel[1], reply.data(), reply.size());
        _exit(wrote == static_cast<ssize_t>(reply.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string reply;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, "", "", "the child did not finish: " + reply};
    if (reply.empty() || reply[0] == '!')
        return {false, "", "", reply.empty() ? "no reply" : reply.substr(1)};
    const std::size_t line = reply.find('\n');
    return {reply[0] == '1', reply.substr(line + 1), reply.substr(1, line - 1), ""};
}

class BadImpulseFiles : public ::testing::TestWithParam<BadFile> {};

// A bad file is refused with a message in the host's log; the file that was
// playing plays on, sample for sample, and the host is told it still does.
TEST_P(BadImpulseFiles, LeaveThePreviousCabinetPlaying) {
    const BadFile& bad = GetParam();
    if (bad.asAnotherUser && fernwick::test::emulatorStartsNoThreads())
        GTEST_SKIP() << fernwick::test::kNoThreadsReason;
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string good = writtenFile(folder, "good.wav", fileResponse(9600, 13));
    const std::string path = bad.make(folder);
    const BadOutcome outcome = bad.asAnotherUser ? chooseBadFileAsAnotherUser(good, path) : chooseBadFile(good, path);
    ASSERT_EQ(outcome.trouble, "");
    EXPECT_TRUE(outcome.untouched) << "the cabinet that was playing changed";
    EXPECT_NE(outcome.log.find(std::string("Error: fernwick cabinet: ") + bad.expected), std::string::npos)
        << outcome.log;
    EXPECT_EQ(outcome.lastNotified, good);
}

INSTANTIATE_TEST_SUITE_P(Cabinet, BadImpulseFiles, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A file an hour long plays its first second, and the log says so. The
// hour is a sparse file: its header claims 3600 s of 16-bit samples, the
// first second is written, the rest is a hole the disk does not hold.
TEST(CabinetPlugin, AnHourLongFilePlaysItsFirstSecond) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = folder / "hour.wav";
    const std::uint64_t frames = 3600ull * 48000ull;
    {
        std::vector<float> first = fileResponse(48000, 14);
        ASSERT_TRUE(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, first));
        // The header's two sizes rewritten for the hour, and the file made
        // as long as they say.
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 2);
        const std::uint32_t riffBytes = dataBytes + 36;
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &riffBytes, 4, 4), 4);
        ASSERT_EQ(pwrite(fd, &dataBytes, 4, 40), 4);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(44 + frames * 2)), 0);
        close(fd);
    }
    auto host = newHost();
    host->activate();
    std::vector<float> scratch(64, 0.0f);
    loadThroughThePatch(*host, path);
    play(*host, noise(1024, 15), {256});
    EXPECT_TRUE(logSays(*host, "hour.wav: uses the first 1 s of 3600 s")) << logText(*host);
    ASSERT_FALSE(host->notifiedPaths.empty());
    EXPECT_EQ(host->notifiedPaths.back(), path);
}

// The session keeps the file: saved as a path the host maps (relative to
// the session's folder here), restored into a fresh instance that plays it
// from its first run. A file gone before the session comes back leaves the
// default cabinet playing, and the log says why.
TEST(CabinetPlugin, TheSessionKeepsTheFile) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = writtenFile(folder, "room.wav", fileResponse(9600, 16));
    std::vector<float> scratch(64, 0.0f);
    CabinetHost::State state;
    {
        auto host = newHost();
        host->activate();
        loadThroughThePatch(*host, path);
        play(*host, scratch, {64});
        state = host->save(folder.path());
        EXPECT_GE(host->pathsMapped, 1u);
        EXPECT_EQ(host->pathsMapped, host->pathsFreed) << "each abstract path freed with the host's free_path";
    }
    const auto stored = state.find(CabinetHost(FERNWICK_CABINET_LIBRARY).map(kit::kImpulseFileUri));
    ASSERT_NE(stored, state.end());
    EXPECT_STREQ(reinterpret_cast<const char*>(stored->second.bytes.data()), "room.wav");

    const std::vector<float> input = noise(9600, 17);
    {
        auto host = newHost();
        ASSERT_EQ(host->restore(state, folder.path()), LV2_STATE_SUCCESS);
        host->activate();
        const std::vector<float> out = play(*host, input, {256});
        EXPECT_LT(worstRelative(out, convolved(input, fileImpulse(path, 48000.0))), 1e-6);
        host->askImpulseFile();
        play(*host, scratch, {64});
        ASSERT_FALSE(host->notifiedPaths.empty());
        EXPECT_EQ(host->notifiedPaths.back(), path);
    }
    ASSERT_EQ(std::remove(path.c_str()), 0);
    {
        auto host = newHost();
        host->cabinet = 4; // the file's position, as the session left it
        ASSERT_EQ(host->restore(state, folder.path()), LV2_STATE_SUCCESS);
        host->activate();
        EXPECT_TRUE(logSays(*host, "Warning: fernwick cabinet: the session's impulse file")) << logText(*host);
        EXPECT_TRUE(logSays(*host, "playing the default cabinet instead")) << logText(*host);
        const std::vector<float> out = play(*host, input, {256});
        EXPECT_LT(worstRelative(out, convolved(input, builtInImpulse(1, 48000.0))), 1e-6);
    }
}

// Without the host's worker the built-in cabinets play and a chosen file is
// not loaded: run does no slow work itself.
TEST(CabinetPlugin, WithoutTheWorkerTheBuiltInsPlay) {
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = writtenFile(folder, "unloved.wav", fileResponse(4800, 18));
    CabinetHostOptions options;
    options.worker = false;
    auto host = newHost(options);
    host->cabinet = 0;
    host->activate();
    host->setImpulseFile(path);
    const std::vector<float> input = noise(9600, 19);
    const std::vector<float> out = play(*host, input, {512});
    EXPECT_LT(worstRelative(out, convolved(input, builtInImpulse(0, 48000.0))), 1e-6);
    EXPECT_TRUE(host->notifiedPaths.empty());
}

} // namespace
} // namespace fernwick::test
