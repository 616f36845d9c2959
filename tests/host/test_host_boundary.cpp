// The built library, opened with dlopen and driven only through
// lv2_descriptor, as an LV2 host drives it.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/float_register.h"

namespace fernwick::test {

using namespace kit;
namespace {

const LoadedPlugin& plugin() { return builtPlugin(); }

class HostBoundary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(plugin().descriptor(), nullptr) << plugin().error(); }
    const LV2_Descriptor* descriptor() const { return plugin().descriptor(); }
};

TEST_F(HostBoundary, OneDescriptorWithTheProductUri) {
    EXPECT_EQ(plugin().descriptor(0), descriptor());
    for (std::uint32_t index : {1u, 2u, 1000u, 0xffffffffu})
        EXPECT_EQ(plugin().descriptor(index), nullptr) << index;
    const std::string uri = descriptor()->URI;
    EXPECT_EQ(uri.rfind("https://", 0), 0u) << uri;
    const std::string suffix = "/plugins/fernwick";
    ASSERT_GT(uri.size(), suffix.size());
    EXPECT_EQ(uri.substr(uri.size() - suffix.size()), suffix);
}

TEST_F(HostBoundary, NoExtensionsAndNullCleanup) {
    for (const char* uri : {"", "http://lv2plug.in/ns/ext/state#interface", "http://lv2plug.in/ns/ext/worker#interface",
                            "http://lv2plug.in/ns/ext/options#interface", "urn:nothing"})
        EXPECT_EQ(descriptor()->extension_data(uri), nullptr) << uri;
    descriptor()->cleanup(nullptr);
}

TEST_F(HostBoundary, UnusableRatesAreRefused) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double rate : {0.0, -44100.0, 1e30, std::numeric_limits<double>::quiet_NaN(), kInf, 100.0, 1e7})
        EXPECT_EQ(descriptor()->instantiate(descriptor(), rate, "/nonexistent", nullptr), nullptr) << rate;
}

// Processes the guitar phrase in blocks of varying size with the knobs moving
// between blocks; in place or with separate buffers.
std::vector<float> processPhrase(const LV2_Descriptor* descriptor, double rate, bool inPlace) {
    const std::vector<float> phrase = kit::guitarPhrase(rate, 1.0);
    std::vector<float> input = phrase;
    std::vector<float> output(phrase.size(), 0.0f);
    HostedInstance instance(descriptor, rate);
    if (!instance.valid())
        return {};
    instance.activate();
    const std::uint32_t sizes[] = {64, 1, 17, 256, 333, 1024, 2, 128};
    std::size_t done = 0;
    for (std::size_t block = 0; done < phrase.size(); ++block) {
        const std::uint32_t size =
            static_cast<std::uint32_t>(std::min<std::size_t>(sizes[block % 8], phrase.size() - done));
        instance.controls[kBass] = 5.0f + 4.0f * std::sin(0.01f * block);
        instance.controls[kGain] = 5.5f + 5.5f * std::sin(0.013f * block);
        instance.controls[kLevel] = -9.0f + 9.0f * std::cos(0.02f * block);
        instance.controls[kBright] = (block / 40) % 2;
        float* out = inPlace ? input.data() + done : output.data() + done;
        instance.connectAudio(input.data() + done, out);
        instance.run(size);
        done += size;
    }
    return inPlace ? input : output;
}

TEST_F(HostBoundary, InPlaceEqualsSeparateBuffers) {
    for (double rate : {48000.0, 44100.0}) {
        const std::vector<float> separate = processPhrase(descriptor(), rate, false);
        const std::vector<float> inPlace = processPhrase(descriptor(), rate, true);
        ASSERT_FALSE(separate.empty());
        ASSERT_EQ(separate.size(), inPlace.size());
        for (std::size_t i = 0; i < separate.size(); ++i) {
            ASSERT_TRUE(std::isfinite(separate[i])) << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(separate[i]), std::bit_cast<std::uint32_t>(inPlace[i]))
                << "sample " << i << " at " << rate << " Hz";
        }
    }
}

// Input above the silence threshold with the output below it: gain 0 and
// level -30 dB turn noise at 1e-3 into output under 1e-5. The gate's count
// reads the input's trailing silence and the output's, and in place the
// output has overwritten the input by the time the block is done, so the
// input must be read before the engine runs: read after it, in place, the
// gate would take the loud input for silence and fall asleep in the middle
// of the noise. Gaps of 90 ms, short of the gate's 100 ms, follow a quarter
// second of noise each: a gate asleep too early copies their hum, 30 dB below
// the threshold, instead of the preamp's answer to it. A last long hum puts
// the gate to sleep in earnest and the noise after it wakes it, in both cases
// alike.
TEST_F(HostBoundary, InPlaceEqualsSeparateWhileOnlyTheOutputIsSilent) {
    constexpr double kRate = 48000.0;
    std::vector<float> input;
    std::uint32_t noise = 0x9e3779b9u;
    std::vector<bool> loud;
    const auto append = [&](double seconds, float amplitude) {
        for (auto n = static_cast<std::size_t>(seconds * kRate); n > 0; --n) {
            noise = noise * 1664525u + 1013904223u;
            input.push_back(amplitude * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f));
            loud.push_back(amplitude > 1e-4f);
        }
    };
    for (int phrase = 0; phrase < 3; ++phrase) {
        append(0.25, 1e-3f);
        append(0.09, 3e-6f);
    }
    append(0.3, 3e-6f);
    append(0.25, 1e-3f);

    const std::vector<std::vector<std::uint32_t>> blockSizes = {
        {1}, {16}, {64}, {256}, {1000}, {4096}, {64, 1, 17, 256, 333, 2, 128, 1024}};
    for (const std::vector<std::uint32_t>& sizes : blockSizes) {
        SCOPED_TRACE(testing::Message() << "blocks of " << sizes.front() << (sizes.size() > 1 ? " and others" : ""));
        std::vector<float> rendered[2];
        for (bool inPlace : {false, true}) {
            std::vector<float> buffer = input;
            std::vector<float> output(input.size(), 0.0f);
            HostedInstance instance(descriptor(), kRate);
            ASSERT_TRUE(instance.valid());
            instance.controls[kGain] = 0.0f;
            instance.controls[kLevel] = -30.0f; // dB
            instance.activate();
            std::size_t done = 0;
            for (std::size_t block = 0; done < input.size(); ++block) {
                const std::uint32_t size =
                    static_cast<std::uint32_t>(std::min<std::size_t>(sizes[block % sizes.size()], input.size() - done));
                instance.connectAudio(buffer.data() + done, inPlace ? buffer.data() + done : output.data() + done);
                instance.run(size);
                done += size;
            }
            rendered[inPlace] = inPlace ? buffer : output;
        }
        // The premise: the noise is loud to the gate, the output quiet, and
        // the engine ran on it (a sleeping gate would pass the noise on).
        std::size_t loudInput = 0, quietOutput = 0, sounding = 0, noisy = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (!loud[i])
                continue;
            ++noisy;
            loudInput += std::fabs(input[i]) > 1e-4f;
            quietOutput += std::fabs(rendered[0][i]) <= 1e-4f;
            sounding += std::fabs(rendered[0][i]) < std::fabs(input[i]) && rendered[0][i] != 0.0f;
        }
        EXPECT_GT(loudInput, noisy * 8 / 10);
        EXPECT_EQ(quietOutput, noisy);
        EXPECT_GT(sounding, noisy * 9 / 10);
        std::size_t first = 0;
        while (first < input.size() &&
               std::bit_cast<std::uint32_t>(rendered[1][first]) == std::bit_cast<std::uint32_t>(rendered[0][first]))
            ++first;
        EXPECT_EQ(first, input.size()) << "first differing sample: in place " << rendered[1][first] << ", separate "
                                       << rendered[0][first];
    }
}

// run allocates and frees nothing, whatever the block sizes and control
// changes; instantiate and cleanup are where memory is taken and given back.
TEST_F(HostBoundary, RunDoesNotTouchTheHeap) {
    std::vector<float> input(4096), output(4096);
    const std::vector<float> phrase = kit::guitarPhrase(48000.0, 4096.0 / 48000.0);
    std::copy(phrase.begin(), phrase.end(), input.begin());
    for (double rate : {48000.0, 96000.0}) {
        HostedInstance instance(descriptor(), rate);
        ASSERT_TRUE(instance.valid());
        instance.connectAudio(input.data(), output.data());
        instance.activate();
        const CountAllocations counter;
        for (std::uint32_t block = 0; block < 200; ++block) {
            // Each row in turn, stepped across its range from the table.
            const std::uint32_t row = block % kControlCount;
            const ParameterSpec& spec = kParameterTable[row];
            instance.controls[row] =
                spec.minimum + (spec.maximum - spec.minimum) * static_cast<float>(block % 11) / 10.0f;
            instance.run(1 + (block * 37) % 4096);
        }
        instance.connectAudio(input.data(), input.data());
        instance.run(4096);
        instance.run(0);
        EXPECT_EQ(counter.allocations(), 0u) << rate << " Hz";
        EXPECT_EQ(counter.frees(), 0u) << rate << " Hz";
    }
}

// The counter does see the plug-in's own allocations: instantiate makes at
// least one and cleanup frees it.
TEST_F(HostBoundary, AllocationCounterSeesThePlugin) {
    const CountAllocations counter;
    {
        HostedInstance instance(descriptor(), 48000.0);
        ASSERT_TRUE(instance.valid());
    }
    EXPECT_GE(counter.allocations(), 1u);
    EXPECT_GE(counter.frees(), 1u);
}

struct InstantiateOutcome {
    bool created = false;
    std::size_t allocations = 0;
    long liveBlocks = 0;
};

// instantiate and, when it succeeds, cleanup, with the failAt-th allocation
// failing (0: none); nothing is asserted while the allocator is watched.
InstantiateOutcome instantiateAndCleanUp(const LV2_Descriptor* descriptor, double rate, std::size_t failAt) {
    InstantiateOutcome outcome;
    const CountAllocations counter(failAt);
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", nullptr);
    outcome.created = handle != nullptr;
    if (handle != nullptr)
        descriptor->cleanup(handle);
    outcome.allocations = counter.allocations();
    outcome.liveBlocks = counter.liveBlocks();
    return outcome;
}

// instantiate takes the record and the triode stages' three arrays each (the
// plate voltage with its integral, the plate current alone), built once for
// the host's rate, and nothing more.
// Whichever of those allocations fails, instantiate gives up at once, returns
// null and has freed every block it had obtained.
TEST_F(HostBoundary, InstantiateCleansUpWhenAnyAllocationFails) {
    for (double rate : {48000.0, 44100.0}) {
        const InstantiateOutcome normal = instantiateAndCleanUp(descriptor(), rate, 0);
        ASSERT_TRUE(normal.created) << rate << " Hz";
        EXPECT_EQ(normal.allocations, 7u) << rate << " Hz";
        EXPECT_EQ(normal.liveBlocks, 0) << rate << " Hz";
        for (std::size_t failAt = 1; failAt <= normal.allocations; ++failAt) {
            const InstantiateOutcome failed = instantiateAndCleanUp(descriptor(), rate, failAt);
            EXPECT_FALSE(failed.created) << "allocation " << failAt << " failing at " << rate << " Hz";
            EXPECT_EQ(failed.allocations, failAt) << "allocation " << failAt << " failing at " << rate << " Hz";
            EXPECT_EQ(failed.liveBlocks, 0) << "allocation " << failAt << " failing at " << rate << " Hz";
        }
    }
}

TEST_F(HostBoundary, FloatRegisterRestoredAfterRun) {
    std::vector<float> buffer(512, 0.1f);
    HostedInstance instance(descriptor(), 48000.0);
    ASSERT_TRUE(instance.valid());
    instance.connectAudio(buffer.data(), buffer.data());
    instance.activate();
    for (bool flushing : {false, true, false}) {
        const FloatModeForTest mode(flushing);
        const std::uint64_t before = readFloatRegister();
        for (std::uint32_t size : {0u, 1u, 512u}) {
            instance.run(size);
            ASSERT_EQ(readFloatRegister(), before) << "flush " << flushing << ", " << size << " samples";
        }
    }
}

} // namespace
} // namespace fernwick::test
