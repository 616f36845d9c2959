// A preset or a knob changed while the strings are silent, the silence gate
// asleep: nothing was heard since the change, so the next note must sound at
// once as the new settings sound, not glide in from the old ones. Through the
// built library, as a host drives it: the first 50 ms of the note are those of
// a fresh instance activated at the new settings and fed the same note.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/control_values.h"
#include "tests/support/factory_presets.h"

namespace fernwick::test {

using namespace kit;
namespace {

using Controls = ControlValues;

const Controls kDefaults = controlValues();

void setControls(HostedInstance& instance, const Controls& controls) {
    std::copy(controls.begin(), controls.end(), instance.controls);
}

// Plays `input` through the instance in blocks of 256 samples.
std::vector<float> play(HostedInstance& instance, const std::vector<float>& input) {
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += 256) {
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done)));
    }
    return output;
}

struct Difference {
    double largest = 0.0; // largest sample difference
    double peak = 0.0;    // peak of the reference
};

// The first 50 ms of `note` played by `instance` against a fresh instance
// activated at `settings`.
Difference againstFreshInstance(HostedInstance& instance, const Controls& settings, const std::vector<float>& note,
                                double rate) {
    const std::vector<float> heard = play(instance, note);
    HostedInstance fresh(builtPlugin().descriptor(), rate);
    setControls(fresh, settings);
    fresh.activate();
    const std::vector<float> expected = play(fresh, note);
    Difference difference;
    const std::size_t window = static_cast<std::size_t>(0.05 * rate);
    for (std::size_t i = 0; i < window; ++i) {
        difference.largest = std::max(difference.largest, std::fabs(double{heard[i]} - expected[i]));
        difference.peak = std::max(difference.peak, std::fabs(double{expected[i]}));
    }
    return difference;
}

struct ChangeInSilence {
    const char* name;
    double rate;
    Controls before; // at activate
    Controls after;  // set while the gate sleeps, before the note
};

class ChangesInSilence : public ::testing::TestWithParam<ChangeInSilence> {};

// Activated at the old settings, `played` played, then 0.3 s of silence
// (three times the gate's timeout, so the gate sleeps), the change, and the
// note: the note against a fresh instance's.
Difference changedInSilence(const ChangeInSilence& change, const std::vector<float>& played) {
    const double rate = change.rate;
    const std::vector<float> silence(static_cast<std::size_t>(0.3 * rate), 0.0f);
    const std::vector<float> note = kit::guitarPhrase(rate, 0.4, 0.35f);
    HostedInstance instance(builtPlugin().descriptor(), rate);
    if (!instance.valid())
        return {};
    setControls(instance, change.before);
    instance.activate();
    play(instance, played);
    play(instance, silence);
    setControls(instance, change.after);
    return againstFreshInstance(instance, change.after, note, rate);
}

// With nothing played, every stage and filter is at rest when the gate falls
// asleep, as in a fresh instance: what could differ is only how the controls
// come to their new values.
TEST_P(ChangesInSilence, TheNextNoteSoundsAsTheNewSettings) {
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const Difference difference = changedInSilence(GetParam(), {});
    ASSERT_GT(difference.peak, 1e-3);
    EXPECT_LE(difference.largest, 1e-6 * difference.peak) << "peak " << difference.peak;
}

// After notes were played the gate falls asleep with the filters' and the
// triodes' states where the last note's tail left them, a little off rest,
// and they stay so while it sleeps: the next note then differs from a fresh
// instance's by that remainder, far below hearing: under -50 dB of the note's
// peak over its first 50 ms.
TEST_P(ChangesInSilence, AfterPlayedNotesTheNextNoteIsWithinMinus50Decibels) {
    const ChangeInSilence& change = GetParam();
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const Difference difference = changedInSilence(change, kit::guitarPhrase(change.rate, 1.0, 0.35f));
    ASSERT_GT(difference.peak, 1e-3);
    const double decibels = 20.0 * std::log10(difference.largest / difference.peak);
    std::printf("%s after played notes: %.1f dB re the note's peak\n", change.name, decibels);
    EXPECT_LT(decibels, -50.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ChangesInSilence,
    ::testing::Values(ChangeInSilence{"defaults_to_edge_of_breakup", 48000.0, kDefaults, kEdgeOfBreakup},
                      ChangeInSilence{"clean_to_light_crunch", 48000.0, kClean, kLightCrunch},
                      ChangeInSilence{"light_crunch_to_clean", 48000.0, kLightCrunch, kClean},
                      ChangeInSilence{"edge_of_breakup_to_clean_at_44k1", 44100.0, kEdgeOfBreakup, kClean},
                      ChangeInSilence{"gain_knob_alone", 48000.0, kDefaults, controlValues({{kGain, 9}})},
                      ChangeInSilence{"treble_and_bright_at_96k", 96000.0, kDefaults,
                                      controlValues({{kTreble, 9}, {kBright, 1}})},
                      ChangeInSilence{"level_alone", 48000.0, kDefaults, controlValues({{kLevel, -12}})}),
    [](const ::testing::TestParamInfo<ChangeInSilence>& info) { return std::string(info.param.name); });

// A preset changed while the strings ring is heard, so it glides: the gate
// is awake and nothing lands at once. From the two most driven presets to
// the cleanest the level rises by 30 dB and more while the gain falls; the
// level glides in decibels, a little more slowly up than the gain comes
// down, so the 100 ms after the change stay within 1.5 dB of the louder
// setting's own peak over the same stretch of the phrase (the corpus holds
// every pair to it, test_preset_switching.cpp).
TEST(ChangesWhilePlaying, GlideWithoutOvershoot) {
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const double rate = 48000.0;
    const std::vector<float> phrase = kit::guitarPhrase(rate, 8.0);
    const std::size_t change = static_cast<std::size_t>(4.0 * rate);
    const std::vector<float> before(phrase.begin(), phrase.begin() + change);
    const std::vector<float> after(phrase.begin() + change, phrase.end());
    const std::size_t span = static_cast<std::size_t>(0.1 * rate);
    auto peakOf = [](const std::vector<float>& samples, std::size_t from, std::size_t to) {
        double peak = 0.0;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::fabs(double{samples[i]}));
        return peak;
    };

    HostedInstance steady(builtPlugin().descriptor(), rate);
    ASSERT_TRUE(steady.valid());
    setControls(steady, kClean);
    steady.activate();
    const std::vector<float> clean = play(steady, phrase);
    const double cleanPeak = peakOf(clean, change, change + span);

    for (const Controls* from : {&kEdgeOfBreakup, &kLightCrunch}) {
        HostedInstance instance(builtPlugin().descriptor(), rate);
        ASSERT_TRUE(instance.valid());
        setControls(instance, *from);
        instance.activate();
        HostedInstance own(builtPlugin().descriptor(), rate);
        ASSERT_TRUE(own.valid());
        setControls(own, *from);
        own.activate();
        const double louderPeak = std::max(cleanPeak, peakOf(play(own, phrase), change, change + span));
        play(instance, before);
        setControls(instance, kClean);
        const std::vector<float> heard = play(instance, after);
        // Gliding: the first 5 ms are still far from the new setting.
        double largest = 0.0;
        for (std::size_t i = 0; i < 240; ++i)
            largest = std::max(largest, std::fabs(double{heard[i]} - clean[change + i]));
        EXPECT_GT(largest, 0.05 * cleanPeak);
        const double overshoot = 20.0 * std::log10(peakOf(heard, 0, span) / louderPeak);
        std::printf(
            "gain %.0f -> Clean while playing: peak of the next 100 ms %+.1f dB over the louder setting's own\n",
            (*from)[3], overshoot);
        EXPECT_LT(overshoot, 1.5);
        // A second later the glide is over and only the states' history differs.
        EXPECT_NEAR(peakOf(heard, static_cast<std::size_t>(rate), 2 * static_cast<std::size_t>(rate)),
                    peakOf(clean, change + static_cast<std::size_t>(rate), change + 2 * static_cast<std::size_t>(rate)),
                    0.05 * cleanPeak);
    }
}

} // namespace
} // namespace fernwick::test
