// A fixed, repeatable pass through the built plug-in for counting
// instructions: instantiate at 48000 Hz, activate, then two seconds of the
// guitar phrase in blocks of 256 samples, with every control at its default
// or, for "automated", with bass, mid, treble, gain and level moving on every
// block. Under callgrind, collecting inside the descriptor's run only, the
// count divided by the samples printed here is the cost of a processed sample.
// Under qemu-aarch64 with bench/arm/run_counter.c, which cannot see where
// dlopen put the library, the address of run is announced to the counter by
// a getpid call with a marker (the kernel ignores the arguments).
//   fixed_pass [defaults|automated] [LIBRARY]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/loaded_plugin.h"
#include "tools/guitar_phrase.h"

int main(int argc, char** argv) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kBlock = 256;
    const bool automated = argc > 1 && std::strcmp(argv[1], "automated") == 0;
    if (argc > 1 && !automated && std::strcmp(argv[1], "defaults") != 0) {
        std::fprintf(stderr, "usage: %s [defaults|automated] [LIBRARY]\n", argv[0]);
        return 2;
    }
    const fernwick::test::LoadedPlugin plugin(argc > 2 ? argv[2] : FERNWICK_LIBRARY_PATH);
    if (plugin.descriptor() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[0], plugin.error().c_str());
        return 1;
    }
    fernwick::test::HostedInstance instance(plugin.descriptor(), kRate);
    if (!instance.valid()) {
        std::fprintf(stderr, "%s: instantiate failed\n", argv[0]);
        return 1;
    }
    // "fern": the marker bench/arm/run_counter.c looks for.
    syscall(SYS_getpid, 0x6665726eL, reinterpret_cast<std::uintptr_t>(plugin.descriptor()->run));
    instance.activate();
    std::vector<float> input = fernwick::tools::guitarPhrase(kRate, 2.0, 0.25f);
    input.resize(input.size() / kBlock * kBlock);
    std::vector<float> output(kBlock);
    for (std::size_t done = 0; done < input.size(); done += kBlock) {
        if (automated) {
            // The sweeps of the benchmark's automated case.
            const double t = static_cast<double>(done) / kRate;
            instance.controls[0] = static_cast<float>(5.0 + 5.0 * std::sin(7.1 * t));
            instance.controls[1] = static_cast<float>(5.0 + 5.0 * std::sin(9.3 * t + 1.0));
            instance.controls[2] = static_cast<float>(5.0 + 5.0 * std::sin(5.7 * t + 2.0));
            instance.controls[3] = static_cast<float>(5.5 + 5.5 * std::sin(3.9 * t));
            instance.controls[4] = static_cast<float>(-9.0 + 9.0 * std::cos(4.3 * t));
        }
        instance.connectAudio(input.data() + done, output.data());
        instance.run(kBlock);
    }
    std::printf("%zu samples\n", input.size());
    return 0;
}
