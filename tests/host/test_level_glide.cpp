// The output level's glide as a host hears it: through the built library,
// the level stepped between blocks while a steady sine plays. The level
// scales the preamp's output last, so against a twin instance held at 0 dB
// the output's ratio, sample by sample, is the smoothed level itself, and it
// must follow 1 - e^(-t / 20 ms) from the step at the host's rate.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"

namespace fernwick::test {

using namespace kit;
namespace {

class LevelGlide : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override { ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error(); }
};

// The output of an instance playing `input` in blocks of 64 with the level
// at `before` dB up to sample `step`, a block boundary, and `after` from it.
std::vector<float> play(const std::vector<float>& input, double rate, float before, float after, std::size_t step) {
    HostedInstance instance(builtPlugin().descriptor(), rate);
    if (!instance.valid())
        return {};
    instance.controls[kLevel] = before;
    instance.activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += 64) {
        instance.controls[kLevel] = done < step ? before : after;
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(64);
    }
    return output;
}

// From -30 dB to 0 dB after a fifth of a second of the sine. Every sample of
// the first three time constants where the output is well clear of zero
// gives the fraction of the step covered, within a few parts in a hundred
// thousand of the one-pole law: the single-precision steps stay well inside
// that, a time constant 1 % off or the 48000 Hz coefficient at another rate
// far outside.
TEST_P(LevelGlide, FollowsTheTimeConstantFromTheStep) {
    const double rate = GetParam();
    const std::size_t step = 64 * static_cast<std::size_t>(0.2 * rate / 64.0);
    const double timeConstant = 0.02 * rate; // samples
    const std::size_t length = step + 64 * static_cast<std::size_t>(3.0 * timeConstant / 64.0 + 1.0);
    std::vector<float> input(length);
    for (std::size_t n = 0; n < length; ++n)
        input[n] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(n) / rate));

    const std::vector<float> stepped = play(input, rate, -30.0f, 0.0f, step);
    const std::vector<float> held = play(input, rate, 0.0f, 0.0f, step);
    ASSERT_EQ(stepped.size(), length);
    ASSERT_EQ(held.size(), length);
    ASSERT_GT(std::fabs(held[step - 1]), 1e-3f);
    const double from = static_cast<double>(stepped[step - 1]) / static_cast<double>(held[step - 1]);
    ASSERT_NEAR(from, std::pow(10.0, -1.5), 1e-6);

    std::size_t checked = 0;
    for (std::size_t k = 1; static_cast<double>(k) <= 3.0 * timeConstant; ++k) {
        const std::size_t n = step + k - 1; // the k-th sample from the step
        if (std::fabs(held[n]) < 1e-3f)
            continue;
        const double level = static_cast<double>(stepped[n]) / static_cast<double>(held[n]);
        const double covered = (level - from) / (1.0 - from);
        ASSERT_NEAR(covered, 1.0 - std::exp(-static_cast<double>(k) / timeConstant), 5e-5)
            << k << " samples (" << 1000.0 * static_cast<double>(k) / rate << " ms) after the step";
        ++checked;
    }
    EXPECT_GT(checked, static_cast<std::size_t>(2.0 * timeConstant));
}

INSTANTIATE_TEST_SUITE_P(Rates, LevelGlide, ::testing::Values(48000.0, 44100.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "At" + std::to_string(static_cast<int>(info.param));
                         });

} // namespace
} // namespace fernwick::test
