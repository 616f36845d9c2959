// A fixed, repeatable pass through the built cabinet for counting
// instructions: instantiate at 48000 Hz (telling the host's nominal block
// length, or not), load the benchmarks' 200 ms impulse file through a
// patch:Set and the worker, play the guitar phrase in blocks of BLOCK until
// the fade to the file is long over (kWarmUp), then kWindow samples more,
// the ones counted. Both lengths are whole multiples of the convolver's
// largest partition, so every level falls due as often in the window as in
// the long run.
//
// Only the window is counted. Under callgrind (collecting inside the
// descriptor's run only) the counts so far are zeroed as it starts; under
// qemu-aarch64 with bench/arm/run_counter.c the address of run is announced
// only then, by a getpid call with the counter's marker (the kernel ignores
// the arguments). The count divided by the samples printed is the cost of a
// sample.
//   cabinet_pass BLOCK nominal|unsaid [LIBRARY]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

// Without valgrind's header (Debian's valgrind) the pass cannot zero
// callgrind's counts, and says so.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
constexpr bool kZeroesCallgrind = true;
#else
#define CALLGRIND_ZERO_STATS
constexpr bool kZeroesCallgrind = false;
#endif

#include "bench/cabinet/bench_impulse.h"
#include "kit/cabinet_host.h"
#include "kit/guitar_phrase.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kImpulseTaps = 9600; // 200 ms
constexpr std::uint32_t kLargestPartition = 8192;
constexpr std::size_t kWarmUp = 4 * kLargestPartition;
constexpr std::size_t kWindow = 12 * kLargestPartition;
constexpr float kFilePosition = 4.0f;

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s BLOCK nominal|unsaid [LIBRARY]\n  BLOCK divides %u\n", program, kLargestPartition);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage(argv[0]);
    const long block = std::strtol(argv[1], nullptr, 10);
    const bool nominal = std::strcmp(argv[2], "nominal") == 0;
    if (block <= 0 || kLargestPartition % block != 0 || (!nominal && std::strcmp(argv[2], "unsaid") != 0))
        return usage(argv[0]);
    const auto frames = static_cast<std::uint32_t>(block);

    fernwick::bench::ScratchFolder folder;
    const std::string file =
        folder.impulseFile("impulse-200ms.wav", fernwick::bench::benchImpulse(kImpulseTaps), 48000);
    if (file.empty()) {
        std::fprintf(stderr, "%s: cannot write the impulse file\n", argv[0]);
        return 1;
    }

    fernwick::kit::CabinetHostOptions options;
    options.sampleRate = kRate;
    options.nominalBlockLength = nominal ? static_cast<std::int32_t>(frames) : 0;
    fernwick::kit::CabinetHost host(argc > 3 ? argv[3] : FERNWICK_CABINET_LIBRARY_PATH, options);
    if (!host.valid()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], host.error().c_str());
        return 1;
    }
    host.cabinet = kFilePosition;
    host.activate();

    std::vector<float> input = fernwick::kit::guitarPhrase(kRate, 4.0, 0.25f);
    input.resize(input.size() / kLargestPartition * kLargestPartition);
    std::vector<float> output(frames);
    std::size_t position = 0;
    const auto play = [&](std::size_t samples) {
        for (std::size_t done = 0; done < samples; done += frames) {
            host.run(input.data() + position, output.data(), frames);
            position = (position + frames) % input.size();
        }
    };

    // The request goes with the first block; its response comes with the
    // second.
    host.setImpulseFile(file);
    play(frames);
    host.doWork();
    play(kWarmUp - frames);
    if (host.notifiedPaths.empty() || host.notifiedPaths.back() != file) {
        std::fprintf(stderr, "%s: the cabinet did not take %s\n", argv[0], file.c_str());
        for (const std::string& line : host.logLines)
            std::fprintf(stderr, "  %s", line.c_str());
        return 1;
    }

    CALLGRIND_ZERO_STATS;
    // "fern": the marker bench/arm/run_counter.c looks for.
    syscall(SYS_getpid, 0x6665726eL, reinterpret_cast<std::uintptr_t>(host.descriptor()->run));
    play(kWindow);
    std::printf("%zu samples\n", kWindow);
    if (kZeroesCallgrind)
        std::printf("callgrind zeroed as the window began\n");
    return 0;
}
