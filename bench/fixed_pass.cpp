// A fixed, repeatable pass through the built plug-in for counting
// instructions: instantiate at 48000 Hz with every control at its default,
// activate, then two seconds of the guitar phrase in blocks of 256 samples.
// Under callgrind, collecting inside the descriptor's run only, the count
// divided by the samples printed here is the cost of a processed sample.
//   fixed_pass [LIBRARY]

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/loaded_plugin.h"
#include "tools/guitar_phrase.h"

int main(int argc, char** argv) {
    constexpr double kRate = 48000.0;
    constexpr std::uint32_t kBlock = 256;
    const fernwick::test::LoadedPlugin plugin(argc > 1 ? argv[1] : FERNWICK_LIBRARY_PATH);
    if (plugin.descriptor() == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[0], plugin.error().c_str());
        return 1;
    }
    fernwick::test::HostedInstance instance(plugin.descriptor(), kRate);
    if (!instance.valid()) {
        std::fprintf(stderr, "%s: instantiate failed\n", argv[0]);
        return 1;
    }
    instance.activate();
    std::vector<float> input = fernwick::tools::guitarPhrase(kRate, 2.0, 0.25f);
    input.resize(input.size() / kBlock * kBlock);
    std::vector<float> output(kBlock);
    for (std::size_t done = 0; done < input.size(); done += kBlock) {
        instance.connectAudio(input.data() + done, output.data());
        instance.run(kBlock);
    }
    std::printf("%zu samples\n", input.size());
    return 0;
}
