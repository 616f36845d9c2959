// The output level's glide as a host hears it: through the built library,
// the level stepped between blocks while a steady sine plays. The level
// scales the preamp's output last, so against a twin instance held at 0 dB
// the output's ratio, sample by sample, is the smoothed level itself. It
// glides in decibels: from the step on, the decibels must follow
// 1 - e^(-t / tau) at the host's rate, with tau 30 ms on the way up and 20 ms
// on the way down.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"

namespace fernwick::test {

using namespace kit;
namespace {

struct LevelStep {
    const char* name;
    float before; // dB
    float after;  // dB
    double ms;    // the glide's time constant
};

class LevelGlide : public ::testing::TestWithParam<std::tuple<LevelStep, double>> {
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

// A fifth of a second of the sine, then the step. Every sample of the first
// three time constants where the output is well clear of zero gives the
// fraction of the step covered, in decibels, within a few parts in a hundred
// thousand of the one-pole law: the single-precision steps stay well inside
// that; a time constant 1 % off, the other direction's, a glide of the linear
// factor or the 48000 Hz coefficient at another rate far outside.
TEST_P(LevelGlide, FollowsTheTimeConstantFromTheStep) {
    const auto& [levelStep, rate] = GetParam();
    const std::size_t step = 64 * static_cast<std::size_t>(0.2 * rate / 64.0);
    const double timeConstant = 0.001 * levelStep.ms * rate; // samples
    const std::size_t length = step + 64 * static_cast<std::size_t>(3.0 * timeConstant / 64.0 + 1.0);
    std::vector<float> input(length);
    for (std::size_t n = 0; n < length; ++n)
        input[n] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(n) / rate));

    const std::vector<float> stepped = play(input, rate, levelStep.before, levelStep.after, step);
    const std::vector<float> held = play(input, rate, 0.0f, 0.0f, step);
    ASSERT_EQ(stepped.size(), length);
    ASSERT_EQ(held.size(), length);
    ASSERT_GT(std::fabs(held[step - 1]), 1e-3f);
    const auto decibelsAt = [&](std::size_t n) {
        return 20.0 * std::log10(static_cast<double>(stepped[n]) / static_cast<double>(held[n]));
    };
    ASSERT_NEAR(decibelsAt(step - 1), levelStep.before, 1e-4);

    std::size_t checked = 0;
    for (std::size_t k = 1; static_cast<double>(k) <= 3.0 * timeConstant; ++k) {
        const std::size_t n = step + k - 1; // the k-th sample from the step
        if (std::fabs(held[n]) < 1e-3f)
            continue;
        const double covered = (decibelsAt(n) - levelStep.before) / (levelStep.after - levelStep.before);
        ASSERT_NEAR(covered, 1.0 - std::exp(-static_cast<double>(k) / timeConstant), 5e-5)
            << k << " samples (" << 1000.0 * static_cast<double>(k) / rate << " ms) after the step";
        ++checked;
    }
    EXPECT_GT(checked, static_cast<std::size_t>(2.0 * timeConstant));
}

INSTANTIATE_TEST_SUITE_P(Steps, LevelGlide,
                         ::testing::Combine(::testing::Values(LevelStep{"Up", -30.0f, 0.0f, 30.0},
                                                              LevelStep{"Down", 6.0f, -24.0f, 20.0}),
                                            ::testing::Values(48000.0, 44100.0, 96000.0)),
                         [](const ::testing::TestParamInfo<std::tuple<LevelStep, double>>& info) {
                             return std::string(std::get<0>(info.param).name) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

} // namespace
} // namespace fernwick::test
