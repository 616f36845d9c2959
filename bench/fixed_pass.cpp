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

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "kit/guitar_phrase.h"
#include "kit/knob_sweep.h"
#include "kit/loaded_plugin.h"

int main(int argc, char** argv) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kBlock = 256;
    const bool automated = argc > 1 && std::strcmp(argv[1], "automated") == 0;
    if (argc > 1 && !automated && std::strcmp(argv[1], "defaults") != 0) {
        std::fprintf(stderr, "usage: %s [defaults|automated] [LIBRARY]\n", argv[0]);
        return 2;
    }
    const fernwick::kit::LoadedPlugin plugin(argc > 2 ? argv[2] : FERNWICK_LIBRARY_PATH);
    if (plugin.descriptor() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[0], plugin.error().c_str());
        return 1;
    }
    fernwick::kit::HostedInstance instance(plugin.descriptor(), kRate);
    if (!instance.valid()) {
        std::fprintf(stderr, "%s: instantiate failed\n", argv[0]);
        return 1;
    }
    // "fern": the marker bench/arm/run_counter.c looks for.
    syscall(SYS_getpid, 0x6665726eL, reinterpret_cast<std::uintptr_t>(plugin.descriptor()->run));
    instance.activate();
    std::vector<float> input = fernwick::kit::guitarPhrase(kRate, 2.0, 0.25f);
    input.resize(input.size() / kBlock * kBlock);
    std::vector<float> output(kBlock);
    for (std::size_t done = 0; done < input.size(); done += kBlock) {
        if (automated)
            fernwick::kit::sweepKnobs(instance.controls, static_cast<double>(done) / kRate,
                                      fernwick::kit::kAutomatedSweep);
        instance.connectAudio(input.data() + done, output.data());
        instance.run(kBlock);
    }
    std::printf("%zu samples\n", input.size());
    return 0;
}
