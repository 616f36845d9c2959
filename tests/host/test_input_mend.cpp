// Samples no guitar gives, through the built library: a NaN or an infinity
// reaches the preamp as silence and a finite value beyond ±100 as ±100, in
// whichever copy of the block loop this processor runs, whether the host
// hands one buffer for input and output or two. The output of a phrase with
// such samples is that of the same phrase with the mended values in their
// places, bit for bit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/bad_samples.h"
#include "tests/support/emulated_processor.h"

namespace fernwick::test {

using namespace kit;
namespace {

constexpr double kRate = 48000.0;
const std::vector<std::size_t> kBlocks = {64, 1, 17, 256, 333, 2, 128, 1024};

enum class Knobs {
    kDefaults, // nothing moves: the loop's steady path
    kMoving,   // every knob glides: the stretches between control updates
};

// The phrase through one instance in blocks of kBlocks, in place or not.
std::vector<float> render(std::vector<float> input, Knobs knobs, bool inPlace) {
    HostedInstance instance(builtPlugin().descriptor(), kRate);
    if (!instance.valid())
        return {};
    instance.activate();
    std::vector<float> output(input.size(), 0.0f);
    std::size_t done = 0;
    for (std::size_t block = 0; done < input.size(); ++block) {
        const std::size_t size = std::min(kBlocks[block % kBlocks.size()], input.size() - done);
        if (knobs == Knobs::kMoving) {
            instance.controls[kBass] = 5.0f + 4.0f * std::sin(0.01f * static_cast<float>(block));
            instance.controls[kTreble] = 5.0f - 3.0f * std::sin(0.017f * static_cast<float>(block));
            instance.controls[kGain] = 5.5f + 5.5f * std::sin(0.013f * static_cast<float>(block));
            instance.controls[kLevel] = -9.0f + 9.0f * std::cos(0.02f * static_cast<float>(block));
            instance.controls[kBright] = static_cast<float>((block / 40) % 2);
        }
        float* out = inPlace ? input.data() + done : output.data() + done;
        instance.connectAudio(input.data() + done, out);
        instance.run(static_cast<std::uint32_t>(size));
        done += size;
    }
    return inPlace ? input : output;
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << "sample " << i << ": " << got[i] << " for " << expected[i];
}

class InputMend : public ::testing::TestWithParam<BadSample> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(expectProcessor());
        ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    }
};

TEST_P(InputMend, OutputIsThatOfTheMendedPhrase) {
    const BadSample& bad = GetParam();
    const std::vector<float> phrase = kit::guitarPhrase(kRate, 0.5);
    const std::vector<std::size_t> positions = badSamplePositions(kBlocks, phrase.size());
    const std::vector<float> disturbed = withSampleAt(phrase, positions, bad.value);
    const std::vector<float> mended = withSampleAt(phrase, positions, bad.mended);
    for (Knobs knobs : {Knobs::kDefaults, Knobs::kMoving}) {
        const std::vector<float> expected = render(mended, knobs, false);
        ASSERT_FALSE(expected.empty());
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << (knobs == Knobs::kDefaults ? "knobs still" : "knobs moving") << ", "
                                            << (inPlace ? "in place" : "separate buffers"));
            expectSameBits(render(disturbed, knobs, inPlace), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, InputMend, ::testing::ValuesIn(badSamples()),
                         [](const ::testing::TestParamInfo<BadSample>& info) { return std::string(info.param.name); });

// The stand-ins ±100 are themselves taken as they are: the phrase with ±100
// in those places sounds otherwise than with ±99 or ±10, which a limit below
// 99 would make alike. (Next to -100 the first stage is cut off so hard that
// a value a few ulps inside sounds the same.)
TEST(InputMendLimit, HundredIsTakenAsItIs) {
    ASSERT_NO_FATAL_FAILURE(expectProcessor());
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const std::vector<float> phrase = kit::guitarPhrase(kRate, 0.5);
    const std::vector<std::size_t> positions = badSamplePositions(kBlocks, phrase.size());
    for (float limit : {100.0f, -100.0f}) {
        for (float inside : {0.99f * limit, 0.1f * limit}) {
            const std::vector<float> atLimit = render(withSampleAt(phrase, positions, limit), Knobs::kDefaults, false);
            const std::vector<float> within = render(withSampleAt(phrase, positions, inside), Knobs::kDefaults, false);
            ASSERT_EQ(atLimit.size(), within.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < atLimit.size(); ++i)
                differing += std::bit_cast<std::uint32_t>(atLimit[i]) != std::bit_cast<std::uint32_t>(within[i]);
            EXPECT_GT(differing, 0u) << limit << " against " << inside;
        }
    }
}

} // namespace
} // namespace fernwick::test
