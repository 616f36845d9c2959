// Running out of memory on the worker thread: the impulse buffer owns and
// frees its samples, and a load whose allocation fails, wherever it fails
// (in the loader, in libsndfile or in libsamplerate), says it ran out of
// memory, keeps nothing and leaks nothing.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "impulses/impulse_file.h"
#include "tests/impulses/cabinet_shapes.h"
#include "tests/impulses/fixture_files.h"
#include "tests/support/allocation_counter.h"

namespace fernwick::test {
namespace {

using impulses::Impulse;
using impulses::loadImpulseFile;
using impulses::LoadReport;

// AddressSanitizer brings its own operator new, which does not pass through
// the C allocator the counter stands in for; its leak checker sees what the
// count would.
#if defined(FERNWICK_TESTS_ADDRESS_SANITIZED)
constexpr bool kCounterSeesNew = false;
#else
constexpr bool kCounterSeesNew = true;
#endif

TEST(ImpulseBuffer, MovesWithoutCopyingAndFreesWhatItHeld) {
#if defined(FERNWICK_SANITIZED)
    GTEST_SKIP() << "the sanitizer's own operator new does not reach the C allocator the counter watches";
#endif
    CountAllocations count;
    {
        Impulse first;
        ASSERT_TRUE(first.allocate(100, 48000.0));
        first.samples[99] = 0.25f;
        const float* samples = first.samples;

        Impulse second(std::move(first));
        EXPECT_EQ(first.samples, nullptr);
        EXPECT_EQ(first.length, 0u);
        EXPECT_EQ(second.samples, samples);
        EXPECT_EQ(second.length, 100u);
        EXPECT_EQ(second.sampleRate, 48000.0);

        Impulse third;
        ASSERT_TRUE(third.allocate(5, 44100.0));
        third = std::move(second); // frees third's five samples
        EXPECT_EQ(third.samples, samples);
        EXPECT_EQ(third.samples[99], 0.25f);
        EXPECT_EQ(second.samples, nullptr);
        Impulse& same = third;
        third = std::move(same);
        EXPECT_EQ(third.samples, samples) << "moved onto itself, it lost its samples";
    }
    if (kCounterSeesNew) {
        EXPECT_EQ(count.allocations(), 2u) << "samples were copied";
        EXPECT_EQ(count.liveBlocks(), 0) << "samples were not freed";
    }
}

// Memory that cannot be had: the allocator failing, and a length whose
// bytes a size_t cannot count.
TEST(ImpulseBuffer, KeepsWhatItHeldWhenNoMemoryCanBeHad) {
#if defined(FERNWICK_SANITIZED)
    GTEST_SKIP() << "the sanitizer's own operator new does not reach the C allocator the counter watches";
#endif
    Impulse impulse;
    ASSERT_TRUE(impulse.allocate(3, 48000.0));
    impulse.samples[2] = 0.5f;
    const float* samples = impulse.samples;
    if (kCounterSeesNew) {
        CountAllocations failing(1);
        EXPECT_FALSE(impulse.allocate(1000, 96000.0));
    }
    EXPECT_FALSE(impulse.allocate(std::numeric_limits<std::size_t>::max() / 2, 96000.0));
    EXPECT_EQ(impulse.samples, samples);
    EXPECT_EQ(impulse.length, 3u);
    EXPECT_EQ(impulse.sampleRate, 48000.0);
    EXPECT_EQ(impulse.samples[2], 0.5f);
}

// What `body` returns, run in a child process so that the test goes on if
// it dies, and so that what it leaks goes with the child (a checked build's
// leak checker runs at exit, which the child leaves by _exit).
struct InChild {
    bool died = true;
    long value = 0;
};

template <typename Body>
InChild inChild(Body body) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const long value = body();
        const bool wrote = write(channel[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
        _exit(wrote ? 0 : 1);
    }
    close(channel[1]);
    InChild result;
    const bool got = child > 0 && read(channel[0], &result.value, sizeof result.value) == sizeof result.value;
    close(channel[0]);
    int status = 0;
    result.died =
        child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got;
    return result;
}

// libsndfile alone opening the file, as the loader has it open it.
void openWithLibsndfile(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    SF_INFO info{};
    if (SNDFILE* sound = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE))
        sf_close(sound);
    close(descriptor);
}

struct Stereo {
    const char* name;
    const char* file;
    int format;
};

void PrintTo(const Stereo& stereo, std::ostream* os) { *os << stereo.name; }

class LoadingWithoutMemory : public ::testing::TestWithParam<Stereo> {};

// Every allocation a stereo 44.1 kHz file's load makes at a host's 48 kHz,
// failed in turn. libsndfile 1.2 leaves one of its own unchecked (the list
// of chunks it keeps while reading a header, calloc'd and used at once), so
// failing it kills any program that opens such a file, whoever calls: that
// one is found by failing libsndfile's own opening allocation by
// allocation in a child process, and left out of the loader's sweep, which
// makes no allocation before libsndfile's. Where libsndfile alone leaks on
// a failure, the loader may leak that much and no more.
TEST_P(LoadingWithoutMemory, EveryFailedAllocationIsReportedAndNothingLeaks) {
    const Stereo& stereo = GetParam();
    FixtureFolder folder;
    ASSERT_TRUE(folder.made());
    std::vector<float> pair;
    const std::vector<double> left = cascadeResponse(middleCabinet(44100.0), 4410);
    const std::vector<double> right = cascadeResponse(brightCabinet(44100.0), 4410);
    for (std::size_t i = 0; i < left.size(); ++i) {
        pair.push_back(static_cast<float>(0.1 * left[i]));
        pair.push_back(static_cast<float>(0.1 * right[i]));
    }
    const std::string path = folder / stereo.file;
    ASSERT_TRUE(writeSound(path, stereo.format, 44100, 2, pair));

    std::size_t openingCalls = 0;
    {
        CountAllocations count;
        openWithLibsndfile(path.c_str());
        openingCalls = count.allocations();
    }
    // What libsndfile does by itself when each of its opening allocations
    // fails: dies, or leaks (it keeps some of what its FLAC decoder had
    // allocated when a later allocation fails).
    std::set<std::size_t> libsndfilesOwn;
    std::vector<long> libsndfileLeaks(openingCalls + 1, 0);
#if defined(FERNWICK_TESTS_UNDER_EMULATION)
    // No child process under qemu-user (see tests/impulses/CMakeLists.txt):
    // libsndfile's own opening allocations are failed in the native run.
    std::printf("allocations 1 to %zu, libsndfile opening the file, are failed in the native run only\n", openingCalls);
    for (std::size_t failAt = 1; failAt <= openingCalls; ++failAt)
        libsndfilesOwn.insert(failAt);
#else
    for (std::size_t failAt = 1; failAt <= openingCalls; ++failAt) {
        const InChild alone = inChild([&] {
            CountAllocations failing(failAt);
            openWithLibsndfile(path.c_str());
            return failing.liveBlocks();
        });
        if (alone.died)
            libsndfilesOwn.insert(failAt);
        else
            libsndfileLeaks[failAt] = alone.value;
    }
    EXPECT_LE(libsndfilesOwn.size(), 1u) << "libsndfile dies on more of its own failed allocations than it used to";
#endif

    Impulse reference;
    std::size_t calls = 0;
    {
        CountAllocations count;
        const LoadReport report = loadImpulseFile(path.c_str(), 48000.0, reference);
        calls = count.allocations();
        ASSERT_TRUE(report.ok) << report.message;
    }
    ASSERT_GT(calls, openingCalls);

    for (std::size_t failAt = 1; failAt <= calls; ++failAt) {
        if (libsndfilesOwn.count(failAt) != 0) {
#if !defined(FERNWICK_TESTS_UNDER_EMULATION)
            std::printf("allocation %zu: libsndfile's own, not checked by it, left out\n", failAt);
#endif
            continue;
        }
        if (failAt <= openingCalls && libsndfileLeaks[failAt] != 0) {
            // Where libsndfile leaks, the loader may leak that much and no
            // more, and must still say what happened; in a child, which the
            // leak goes with. -1: it said something else.
            const InChild load = inChild([&] {
                Impulse impulse;
                LoadReport report;
                long live = 0;
                {
                    CountAllocations failing(failAt);
                    report = loadImpulseFile(path.c_str(), 48000.0, impulse);
                    live = failing.liveBlocks();
                }
                return !report.ok && std::strstr(report.message, "memory") != nullptr ? live : -1L;
            });
            ASSERT_FALSE(load.died) << "allocation " << failAt;
            std::printf("allocation %zu: libsndfile alone leaks %ld blocks when it fails\n", failAt,
                        libsndfileLeaks[failAt]);
            EXPECT_EQ(load.value, libsndfileLeaks[failAt]) << "allocation " << failAt;
            continue;
        }
        Impulse impulse;
        LoadReport report;
        long live = 0;
        {
            CountAllocations failing(failAt);
            report = loadImpulseFile(path.c_str(), 48000.0, impulse);
            live = failing.liveBlocks();
        }
        if (report.ok) {
            // An allocation the load could do without (a reader's buffer
            // that has a smaller fallback): what it gives is the same.
            ASSERT_EQ(impulse.length, reference.length) << "allocation " << failAt;
            for (std::size_t i = 0; i < reference.length; ++i)
                ASSERT_EQ(impulse.samples[i], reference.samples[i]) << "allocation " << failAt << ", sample " << i;
            EXPECT_EQ(live, 1) << "allocation " << failAt << ": only the impulse's samples stay";
        } else {
            EXPECT_NE(std::string(report.message).find("memory"), std::string::npos)
                << "allocation " << failAt << " failed and the load said \"" << report.message << "\"";
            EXPECT_EQ(impulse.samples, nullptr) << "allocation " << failAt;
            EXPECT_EQ(live, 0) << "allocation " << failAt << ": blocks leaked";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Impulses, LoadingWithoutMemory,
                         ::testing::Values(Stereo{"Wav24", "pair.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                                           Stereo{"Flac16", "pair.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}),
                         [](const ::testing::TestParamInfo<Stereo>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
