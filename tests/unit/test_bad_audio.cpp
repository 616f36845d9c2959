// Audio that no guitar produces: NaN, infinities and absurd values from the
// host leave the output finite, and once they have passed, the output comes
// back to what the same performance without them gives. Each copy of the
// block loop hands the chain silence for a NaN or an infinity and ±100 for a
// finite value beyond that.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/block_loop.h"
#include "kit/guitar_phrase.h"
#include "plugin/float_mode.h"
#include "tests/support/bad_samples.h"
#include "tests/unit/instance_fixture.h"
#include "tests/unit/range_loops.h"

namespace fernwick::test {

using namespace kit;
namespace {

constexpr double kRate = 48000.0;

std::vector<float> render(std::vector<float> input, float gain, bool inPlace) {
    ConnectedInstance instance(kRate);
    instance.controls[kGain] = gain;
    instance.controls[kBright] = 1.0f;
    instance->activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += 256) {
        float* out = inPlace ? input.data() + done : output.data() + done;
        instance->connectPort(kPortInput, input.data() + done);
        instance->connectPort(kPortOutput, out);
        instance->run(static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done)));
    }
    return inPlace ? input : output;
}

struct Disturbance {
    const char* name;
    float value;
    std::size_t length; // samples
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

class BadAudio : public ::testing::TestWithParam<Disturbance> {};

TEST_P(BadAudio, OutputStaysFiniteAndRecovers) {
    const Disturbance& d = GetParam();
    const std::vector<float> clean = kit::guitarPhrase(kRate, 3.0);
    std::vector<float> disturbed = clean;
    const std::size_t at = 24000; // half a second in
    for (std::size_t i = at; i < at + d.length; ++i)
        disturbed[i] = d.value;

    for (float gain : {3.0f, 11.0f}) {
        for (bool inPlace : {false, true}) {
            const std::vector<float> reference = render(clean, gain, false);
            const std::vector<float> output = render(disturbed, gain, inPlace);
            float peak = 0.0f;
            for (float sample : reference)
                peak = std::fmax(peak, std::fabs(sample));
            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_TRUE(std::isfinite(output[i])) << d.name << ": sample " << i;
            // A second after the disturbance ended, within a thousandth of the
            // performance's peak (-60 dB) for the rest of the phrase.
            for (std::size_t i = at + d.length + 48000; i < output.size(); ++i)
                ASSERT_NEAR(output[i], reference[i], 1e-3f * peak) << d.name << ", gain " << gain << ": sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Host, BadAudio,
                         ::testing::Values(Disturbance{"NaN_burst", std::numeric_limits<float>::quiet_NaN(), 480},
                                           Disturbance{"one_NaN", -std::numeric_limits<float>::quiet_NaN(), 1},
                                           Disturbance{"plus_infinity", std::numeric_limits<float>::infinity(), 64},
                                           Disturbance{"minus_infinity", -std::numeric_limits<float>::infinity(), 1},
                                           Disturbance{"spike_1e12", 1e12f, 1},
                                           Disturbance{"spike_minus_1e12", -1e12f, 1},
                                           Disturbance{"largest_float", std::numeric_limits<float>::max(), 16},
                                           Disturbance{"burst_1e6", 1e6f, 480}),
                         [](const ::testing::TestParamInfo<Disturbance>& info) {
                             return std::string(info.param.name);
                         });

class LoopMend : public ::testing::TestWithParam<BadSample> {};

// The loop on a phrase with bad samples against the chain fed the mended
// values by hand, one sample at a time: the reference never sees a bad
// sample, so a stand-in the loop's reading of its input got wrong cannot hide
// in it (the limit of ±100 itself is held by its own test). In blocks of
// many sizes, with the knobs still (the loop's steady path) and moving (its
// stretches between control updates), in place and with separate buffers.
TEST_P(LoopMend, EveryCopyHandsTheChainTheMendedValue) {
    const BadSample& bad = GetParam();
    const std::vector<std::size_t> blocks = {64, 1, 17, 256, 333, 2, 128, 1024};
    const std::vector<float> phrase = kit::guitarPhrase(kRate, 0.5);
    const std::vector<std::size_t> positions = badSamplePositions(blocks, phrase.size());
    const std::vector<float> disturbed = withSampleAt(phrase, positions, bad.value);
    const std::vector<float> mended = withSampleAt(phrase, positions, bad.mended);
    for (const LoopCopy& copy : runnableLoops()) {
        for (bool moving : {false, true}) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << copy.name << (moving ? ", knobs moving" : ", knobs still")
                                                << (inPlace ? ", in place" : ", separate buffers"));
                ConnectedInstance fast(kRate);
                ConnectedInstance reference(kRate);
                ASSERT_TRUE(fast.instance && reference.instance);
                fast->activate();
                reference->activate();
                std::vector<float> input = disturbed;
                std::vector<float> output(input.size());
                std::vector<float> expected(input.size());
                std::size_t done = 0;
                for (std::size_t block = 0; done < input.size(); ++block) {
                    if (moving) {
                        for (float* controls : {fast.controls, reference.controls}) {
                            controls[kBass] = 5.0f + 4.0f * std::sin(0.01f * static_cast<float>(block));
                            controls[kGain] = 5.5f + 5.5f * std::sin(0.013f * static_cast<float>(block));
                            controls[kLevel] = -9.0f + 9.0f * std::cos(0.02f * static_cast<float>(block));
                            controls[kBright] = static_cast<float>((block / 40) % 2);
                        }
                        fast->pollControls();
                        reference->pollControls();
                    }
                    const auto count =
                        static_cast<std::uint32_t>(std::min(blocks[block % blocks.size()], input.size() - done));
                    const auto start = static_cast<std::uint32_t>(done);
                    const FlushToZeroScope flushToZero;
                    copy.loop(fast->engine, input.data(), inPlace ? input.data() : output.data(), start, count);
                    for (std::size_t i = done; i < done + count; ++i) {
                        expected[i] = processSample(reference->engine, mended[i]);
                    }
                    done += count;
                }
                const std::vector<float>& got = inPlace ? input : output;
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
                        << "sample " << i << ": " << got[i] << " for " << expected[i];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, LoopMend, ::testing::ValuesIn(badSamples()),
                         [](const ::testing::TestParamInfo<BadSample>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
