// Instance lifecycle edge cases: which host rates are accepted, port indices
// out of range, runs before activate and repeated activation.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/support/control_values.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

struct RateCase {
    double rate;
    bool accepted;
};

class HostSampleRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(HostSampleRate, AcceptedOnlyWhenUsable) {
    const RateCase& c = GetParam();
    InstancePointer instance = makeInstance(c.rate);
    EXPECT_EQ(instance != nullptr, c.accepted) << "rate " << c.rate;
    if (instance) {
        EXPECT_EQ(instance->engine.knobs[kBass].sampleRate, static_cast<float>(c.rate));
        EXPECT_EQ(instance->engine.knobs[kLevel].sampleRate, static_cast<float>(c.rate));
    }
}

// The rate counts as rounded to single precision: 7999.9999999 becomes 8000.
INSTANTIATE_TEST_SUITE_P(Rates, HostSampleRate,
                         ::testing::Values(RateCase{8000.0, true}, RateCase{11025.0, true}, RateCase{44100.0, true},
                                           RateCase{48000.0, true}, RateCase{96000.0, true}, RateCase{192000.0, true},
                                           RateCase{1536000.0, true}, RateCase{7999.9999999, true},
                                           RateCase{44100.5, true}, RateCase{7999.0, false}, RateCase{1536000.5, false},
                                           RateCase{1536001.0, false}, RateCase{0.0, false}, RateCase{-0.0, false},
                                           RateCase{-48000.0, false}, RateCase{1e-46, false}, RateCase{1.8e20, false},
                                           RateCase{1e300, false},
                                           RateCase{std::numeric_limits<double>::infinity(), false},
                                           RateCase{-std::numeric_limits<double>::infinity(), false},
                                           RateCase{std::numeric_limits<double>::quiet_NaN(), false},
                                           RateCase{std::numeric_limits<double>::denorm_min(), false}));

TEST(Lifecycle, PortIndicesBeyondTheMapChangeNothing) {
    InstancePointer instance = makeInstance();
    ASSERT_TRUE(instance);
    float buffer[4] = {};
    alignas(PluginInstance) unsigned char before[sizeof(PluginInstance)];
    std::memcpy(before, instance.get(), sizeof before);
    for (std::uint32_t port : {kPortCount, kPortCount + 1, 100u, 0xffffffffu})
        instance->connectPort(port, buffer);
    EXPECT_EQ(std::memcmp(before, instance.get(), sizeof before), 0);
}

// Outside the LV2 rules a host may run before activating: the controls are
// delivered (nothing is marked delivered yet) and the smoothers glide from
// the constructed defaults instead of jumping.
TEST(Lifecycle, RunBeforeActivateGlidesFromDefaults) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance.controls[kBass] = 10.0f;
    instance->run(1);
    EXPECT_EQ(instance->engine.knobs[kBass].target, 1.0f);
    EXPECT_GT(instance->engine.knobs[kBass].current, 0.5f);
    EXPECT_LT(instance->engine.knobs[kBass].current, 0.51f);

    // Only that first run delivers; afterwards only changes do.
    instance->engine.knobs[kBass].target = 0.25f;
    instance->run(1);
    EXPECT_EQ(instance->engine.knobs[kBass].target, 0.25f);
}

// The input through the instance in blocks of 256, the output appended.
std::vector<float> play(ConnectedInstance& instance, const std::vector<float>& input) {
    std::vector<float> output;
    for (std::size_t done = 0; done < input.size(); done += 256) {
        const std::size_t count = std::min<std::size_t>(256, input.size() - done);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(done), count, instance.input);
        instance->run(static_cast<std::uint32_t>(count));
        output.insert(output.end(), instance.output, instance.output + count);
    }
    return output;
}

// A hard note at the gain's top, dying away over a few tenths of a second.
std::vector<float> hardNote(std::size_t count) {
    std::vector<float> note(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        note[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 110.0 * t) * std::exp(-2.5 * t));
    }
    return note;
}

// A host that deactivates and activates again in the middle of a hard note
// (a transport stop, a latency change) starts from a quiet preamp: the
// output coupling capacitor, charged by the bias shift of clipping stages,
// and the stages' own capacitors are discharged, so the silence that follows
// is exact zeros rather than a thump dying away through 1 MΩ, and the next
// note is a fresh instance's to the bit.
TEST(Lifecycle, ActivateMidNoteStartsFromAQuietPreamp) {
    const ControlValues top = controlValues({{kGain, 11.0f}});
    const auto activated = [&top](ConnectedInstance& instance) {
        std::copy_n(top.begin(), kControlCount, instance.controls);
        instance->activate();
    };
    const std::vector<float> note = hardNote(14400);
    const std::vector<float> silence(24000, 0.0f);

    ConnectedInstance played;
    ASSERT_TRUE(played.instance);
    activated(played);
    const std::vector<float> charging = play(played, std::vector<float>(note.begin(), note.begin() + 9000));
    const float peak = std::fabs(*std::max_element(charging.begin(), charging.end(),
                                                   [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    ASSERT_GT(peak, 1.0f);
    played->activate();
    const std::vector<float> quiet = play(played, silence);
    std::size_t loud = 0;
    float largest = 0.0f;
    for (const float sample : quiet) {
        loud += sample != 0.0f;
        largest = std::max(largest, std::fabs(sample));
    }
    EXPECT_EQ(loud, 0u) << "samples not 0 after activate; the largest " << largest << ", " << 100.0f * largest / peak
                        << " % of the note's peak " << peak;
    const std::vector<float> again = play(played, note);

    ConnectedInstance fresh;
    ASSERT_TRUE(fresh.instance);
    activated(fresh);
    play(fresh, silence);
    const std::vector<float> expected = play(fresh, note);
    std::size_t differing = 0;
    for (std::size_t n = 0; n < expected.size(); ++n)
        differing += std::bit_cast<std::uint32_t>(again[n]) != std::bit_cast<std::uint32_t>(expected[n]);
    EXPECT_EQ(differing, 0u) << "samples of the next note unlike a fresh instance's";
}

// A second activate repeats the reset: activated in the middle of a glide
// that follows a knob turned while a note played, the instance plays as one
// activated fresh at the new settings, from its first sample.
TEST(Lifecycle, SecondActivateResetsAgain) {
    const std::vector<float> note = hardNote(4800);
    ConnectedInstance turned;
    ASSERT_TRUE(turned.instance);
    turned->activate();
    play(turned, std::vector<float>(note.begin(), note.begin() + 16));
    turned.controls[kGain] = 9.0f;
    turned.controls[kLevel] = -12.0f;
    play(turned, std::vector<float>(note.begin(), note.begin() + 37));
    turned->activate();

    ConnectedInstance fresh;
    ASSERT_TRUE(fresh.instance);
    fresh.controls[kGain] = 9.0f;
    fresh.controls[kLevel] = -12.0f;
    fresh->activate();
    EXPECT_EQ(play(turned, note), play(fresh, note));
}

TEST(Lifecycle, EmptyRunPollsButLeavesOutputAlone) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    for (float& sample : instance.output)
        sample = 0.5f;
    instance.controls[kTreble] = 2.0f;
    instance->run(0);
    EXPECT_EQ(instance->engine.knobs[kTreble].target, 0.2f);
    EXPECT_EQ(instance->engine.controlCountdown, 16u);
    for (float sample : instance.output)
        ASSERT_EQ(sample, 0.5f);
}

TEST(Lifecycle, DestroyIgnoresNull) { PluginInstance::destroy(nullptr); }

} // namespace
} // namespace fernwick::test
