// Instances share nothing that changes: eight of them on eight threads, each
// with its own buffers, give exactly what they give one after another. Built
// with ThreadSanitizer this also shows that no two threads touch the same
// memory without order.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/emulated_threads.h"

namespace fernwick::test {

using namespace kit;
namespace {

constexpr int kInstances = 8;

const LoadedPlugin& plugin() { return builtPlugin(); }

// One instance's whole life: instantiate, activate, a phrase in blocks of
// varying size with its own knob automation, cleanup.
std::vector<float> perform(int which, const std::vector<float>& phrase) {
    const double rates[] = {48000.0, 44100.0, 96000.0, 48000.0};
    HostedInstance instance(plugin().descriptor(), rates[which % 4]);
    if (!instance.valid())
        return {};
    std::vector<float> input = phrase;
    std::vector<float> output(phrase.size());
    instance.controls[kGain] = static_cast<float>(which) * 11.0f / (kInstances - 1);
    instance.activate();
    const bool inPlace = which % 2 == 1;
    std::size_t done = 0;
    for (std::uint32_t block = 0; done < phrase.size(); ++block) {
        const std::uint32_t size = static_cast<std::uint32_t>(
            std::min<std::size_t>(1 + (block * 97 + which * 31) % 512, phrase.size() - done));
        instance.controls[kBass] = 5.0f + 5.0f * std::sin(0.05f * static_cast<float>(block + which));
        instance.controls[kBright] = static_cast<float>((block / 20 + which) % 2);
        instance.connectAudio(input.data() + done, inPlace ? input.data() + done : output.data() + done);
        instance.run(size);
        done += size;
    }
    return inPlace ? input : output;
}

TEST(ParallelInstances, MatchTheSameInstancesRunOneAfterAnother) {
    if (fernwick::test::emulatorStartsNoThreads())
        GTEST_SKIP() << fernwick::test::kNoThreadsReason;
    ASSERT_NE(plugin().descriptor(), nullptr) << plugin().error();
    const std::vector<float> phrase = kit::guitarPhrase(48000.0, 0.5);

    std::vector<std::vector<float>> sequential(kInstances);
    for (int i = 0; i < kInstances; ++i)
        sequential[i] = perform(i, phrase);

    std::vector<std::vector<float>> parallel(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([i, &phrase, &parallel] { parallel[i] = perform(i, phrase); });
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < kInstances; ++i) {
        ASSERT_EQ(parallel[i].size(), phrase.size()) << "instance " << i;
        ASSERT_EQ(sequential[i].size(), phrase.size()) << "instance " << i;
        for (std::size_t n = 0; n < phrase.size(); ++n)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(parallel[i][n]), std::bit_cast<std::uint32_t>(sequential[i][n]))
                << "instance " << i << ", sample " << n;
    }
}

} // namespace
} // namespace fernwick::test
