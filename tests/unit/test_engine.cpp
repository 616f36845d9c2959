// The engine's spine: construction and refresh, the control countdown that
// paces coefficient updates, and the output level.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/block_loop.h"
#include "engine/controls.h"
#include "tests/support/control_values.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

// A slowly varying test signal, so the gate never has a reason to sleep.
void fillInput(float* buffer, std::size_t count, std::size_t offset) {
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = 0.2f * std::sin(0.01f * static_cast<float>(offset + i)) + 0.05f;
}

// The instance's output for input through the engine's block loop in one
// range, as a run that does not sleep gives it.
std::vector<float> played(PluginInstance& instance, const std::vector<float>& input) {
    std::vector<float> output(input.size());
    processRange(instance.engine, input.data(), output.data(), 0, static_cast<std::uint32_t>(input.size()));
    return output;
}

// A few notes and a chord's worth of partials, loud enough to drive the
// stages, over a fifth of a second at the rate.
std::vector<float> probe(double rate) {
    std::vector<float> x(static_cast<std::size_t>(0.2 * rate));
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        x[n] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                                  0.1 * std::sin(2.0 * std::numbers::pi * 659.3 * t) +
                                  0.05 * std::sin(2.0 * std::numbers::pi * 2637.0 * t));
    }
    return x;
}

// Amplitude of the engine's output for a small sine of hz, over its own
// amplitude, measured over whole periods once the start has settled.
double sineGain(PluginInstance& instance, double rate, double hz) {
    constexpr double kAmplitude = 0.001;
    const auto settle = static_cast<std::size_t>(0.25 * rate);
    const auto periods = static_cast<std::size_t>(std::ceil(0.1 * hz));
    const auto measured = static_cast<std::size_t>(std::llround(static_cast<double>(periods) * rate / hz));
    std::vector<float> input(settle + measured);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = static_cast<float>(
            kAmplitude * std::sin(2.0 * std::numbers::pi * std::fmod(hz * static_cast<double>(n), rate) / rate));
    const std::vector<float> output = played(instance, input);
    double re = 0.0, im = 0.0;
    for (std::size_t n = settle; n < input.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * std::fmod(hz * static_cast<double>(n), rate) / rate;
        re += output[n] * std::cos(phase);
        im += output[n] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(measured) / kAmplitude;
}

// An instance plays at the host's rate from its first sample. Activated at
// the table's defaults, it sounds as one whose control ports were never
// connected, which plays the defaults the engine was constructed with; and
// from its first sample as after a while of silence: nothing glides, no
// design is stale and no ramp runs at the start.
TEST(Engine, StartsAtTheDefaultsSettled) {
    for (const double rate : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::vector<float> input = probe(rate);
        ConnectedInstance ported(rate);
        ASSERT_TRUE(ported.instance);
        ported->activate();
        const std::vector<float> first = played(*ported, input);

        InstancePointer unported = makeInstance(rate);
        ASSERT_TRUE(unported);
        unported->activate();
        EXPECT_EQ(played(*unported, input), first) << "the table's defaults unlike the constructed ones";

        ConnectedInstance idled(rate);
        ASSERT_TRUE(idled.instance);
        idled->activate();
        // Not a whole number of control intervals: the countdown stands
        // elsewhere when the note comes.
        played(*idled, std::vector<float>(4801, 0.0f));
        EXPECT_EQ(played(*idled, input), first) << "the first samples unlike those after silence";
    }
}

// The circuit is tuned to the host's rate: the small-signal response at the
// strings' fundamentals, the tone stack's middle and the bright capacitor's
// lift, bright on, is the one at 48 kHz to within what the bilinear
// transform's warping and the stages' anti-aliasing leave. A tone stack, a
// bright path or a stage's capacitors left at 48 kHz's values move a corner
// by the ratio of the rates.
TEST(Engine, TunedToTheHostRate) {
    const ControlValues setting = controlValues({{kBass, 3.0f}, {kTreble, 7.0f}, {kBright, 1.0f}});
    const auto gainAt = [&setting](double rate, double hz) {
        ConnectedInstance instance(rate);
        EXPECT_TRUE(instance.instance);
        std::copy_n(setting.begin(), kControlCount, instance.controls);
        instance->activate();
        return sineGain(*instance, rate, hz);
    };
    // The tolerance grows with the frequency: 48 kHz's warping and
    // anti-aliasing take 0.15 dB off at 3 kHz against 96 and 192 kHz.
    const struct {
        double hz;
        double toleranceDb;
    } points[] = {{40.0, 0.01}, {110.0, 0.01}, {400.0, 0.01}, {1000.0, 0.03}, {3000.0, 0.25}};
    for (const auto& point : points) {
        const double at48k = gainAt(48000.0, point.hz);
        for (const double rate : {44100.0, 96000.0, 192000.0}) {
            const double db = 20.0 * std::log10(gainAt(rate, point.hz) / at48k);
            EXPECT_NEAR(db, 0.0, point.toleranceDb) << point.hz << " Hz at " << rate << " Hz";
        }
    }
}

// The engine's bookkeeping at the end of each block, indexed by the number of
// samples processed so far; 0 where no block ended (the countdown is never 0
// between samples).
struct Trace {
    float initialLastBass = 0.0f;
    std::vector<std::uint64_t> countdown;
    std::vector<float> lastBass;
    std::vector<float> output;
};

// Runs `total` samples in blocks of the given sizes, cycled. Before each block
// the bass knob is 9 until sample 1000 and 2 from then on, the gain knob 3
// until sample 2000 and 8 from then on, so a partition with block boundaries
// at 1000 and 2000 moves the knobs at the same samples as any other such one.
Trace runPartitioned(const std::vector<std::uint32_t>& sizes, std::size_t total) {
    ConnectedInstance instance;
    instance.controls[kBass] = 9.0f;
    instance->activate();
    Trace trace;
    trace.initialLastBass = instance->engine.lastApplied[kBass];
    std::vector<float> input(total);
    fillInput(input.data(), total, 0);
    trace.output.resize(total);
    instance->connectPort(kPortInput, input.data());
    instance->connectPort(kPortOutput, trace.output.data());
    std::size_t done = 0;
    for (std::size_t block = 0; done < total; ++block) {
        const std::uint32_t size =
            static_cast<std::uint32_t>(std::min<std::size_t>(sizes[block % sizes.size()], total - done));
        instance.controls[kBass] = done < 1000 ? 9.0f : 2.0f;
        instance.controls[kGain] = done < 2000 ? 3.0f : 8.0f;
        instance->connectPort(kPortInput, input.data() + done);
        instance->connectPort(kPortOutput, trace.output.data() + done);
        instance->run(size);
        done += size;
        trace.countdown.resize(done, 0);
        trace.lastBass.resize(done, 0.0f);
        trace.countdown[done - 1] = instance->engine.controlCountdown;
        trace.lastBass[done - 1] = instance->engine.lastApplied[kBass];
    }
    return trace;
}

// With one-sample blocks the controls update on every 16th processed sample,
// and any other partition into blocks sees the same countdown at its block
// ends. The output does not depend on the partition either, as long as the
// knobs move at the same samples.
TEST(Engine, ControlCountdownIgnoresBlockBoundaries) {
    constexpr std::size_t kTotal = 4096;
    const Trace single = runPartitioned({1}, kTotal);
    std::size_t updates = 0;
    for (std::size_t n = 1; n <= kTotal; ++n) {
        const std::uint64_t expected = 16 - (n % 16);
        ASSERT_EQ(single.countdown[n - 1], expected) << "after sample " << n;
        const float before = n >= 2 ? single.lastBass[n - 2] : single.initialLastBass;
        if (single.lastBass[n - 1] != before) {
            ASSERT_EQ(n % 16, 0u) << "tone stack redesigned at sample " << n;
            ++updates;
        }
    }
    EXPECT_GT(updates, 20u);

    // Partitions with boundaries at 1000 and 2000 give the same output bit for
    // bit; the others move the knobs at other samples, so only their countdown
    // is compared.
    for (const std::vector<std::uint32_t>& sizes :
         std::vector<std::vector<std::uint32_t>>{{8}, {40, 10, 50}, {1000, 1000, 1000, 1096}, {4, 4, 2}}) {
        const Trace other = runPartitioned(sizes, kTotal);
        for (std::size_t n = 1; n <= kTotal; ++n) {
            if (other.countdown[n - 1] != 0) {
                ASSERT_EQ(other.countdown[n - 1], single.countdown[n - 1]) << "after sample " << n;
            }
        }
        ASSERT_EQ(other.output, single.output);
    }
    for (const std::vector<std::uint32_t>& sizes : std::vector<std::vector<std::uint32_t>>{{7}, {13, 1, 29, 5}, {64}}) {
        const Trace other = runPartitioned(sizes, kTotal);
        for (std::size_t n = 1; n <= kTotal; ++n) {
            if (other.countdown[n - 1] != 0) {
                ASSERT_EQ(other.countdown[n - 1], single.countdown[n - 1]) << "after sample " << n;
            }
        }
    }
}

// A knob moved between blocks: its smoother moves from the next block's first
// sample, the design that depends on it (the tone stack for a tone knob, the
// bright path for gain) is redone at every control update until the smoother
// lands, every ramp is over before the next update, and the other design is
// left alone.
struct KnobMove {
    const char* name;
    Control row;
    float value;    // new knob setting
    bool toneStack; // the tone stack depends on it, else the bright path
};

void PrintTo(const KnobMove& move, std::ostream* out) { *out << move.name; }

class KnobMoves : public ::testing::TestWithParam<KnobMove> {};

TEST_P(KnobMoves, RedesignUntilLandedAndRampsEndBeforeTheNextUpdate) {
    const KnobMove& move = GetParam();
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    fillInput(instance.input, 1, 0);
    instance->run(1);
    instance.controls[move.row] = move.value;
    const PreampEngine& engine = instance->engine;
    const SmoothedParameter& knob = engine.knobs[move.row];
    const float& lastApplied = engine.lastApplied[move.row];
    // The tone stack's sections come before the bright path's.
    std::vector<const RampedBiquad*> moving;
    std::vector<const RampedBiquad*> still;
    for (std::uint32_t k = 0; k < PreampEngine::kSectionCount; ++k)
        ((k == PreampEngine::kBrightPath) != move.toneStack ? moving : still).push_back(engine.sections()[k]);
    std::vector<BiquadCoefficients> stillTargets;
    for (const RampedBiquad* section : still)
        stillTargets.push_back(section->target);

    std::uint64_t processed = 1;
    std::size_t redesigns = 0;
    for (int block = 0; block < 20000; ++block) {
        const float before = knob.current;
        const float lastBefore = lastApplied;
        fillInput(instance.input, 1, processed);
        instance->run(1);
        ++processed;
        if (block == 0) {
            EXPECT_NE(knob.current, before);
        }
        if (processed % 16 == 15) {
            for (const RampedBiquad* section : moving)
                ASSERT_EQ(section->rampCounter, 0u) << "after sample " << processed;
        }
        if (lastApplied != lastBefore) {
            ASSERT_EQ(processed % 16, 0u);
            for (const RampedBiquad* section : moving)
                ASSERT_EQ(section->rampCounter, 15u);
            ++redesigns;
        }
        for (const RampedBiquad* section : still)
            ASSERT_EQ(section->rampCounter, 0u) << "after sample " << processed;
    }
    EXPECT_EQ(knob.current, knob.target);
    EXPECT_EQ(lastApplied, knob.target);
    EXPECT_GT(redesigns, 50u);
    for (const RampedBiquad* section : moving)
        EXPECT_EQ(section->rampCounter, 0u);
    for (std::size_t k = 0; k < still.size(); ++k)
        EXPECT_EQ(std::memcmp(&still[k]->target, &stillTargets[k], sizeof stillTargets[k]), 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, KnobMoves,
                         ::testing::Values(KnobMove{"Treble", kTreble, 8.0f, true}, KnobMove{"Bass", kBass, 1.0f, true},
                                           KnobMove{"Gain", kGain, 8.0f, false},
                                           KnobMove{"GainIntoBoost", kGain, 11.0f, false}),
                         [](const ::testing::TestParamInfo<KnobMove>& info) { return info.param.name; });

// The bright switch only fades the bright path in or out: no coefficient
// changes and no ramp starts.
TEST(Engine, BrightChangesNoCoefficient) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    fillInput(instance.input, 64, 0);
    instance->run(64);
    const PreampEngine& engine = instance->engine;
    const RampedBiquad tone1 = engine.toneStack.firstSection;
    const RampedBiquad tone2 = engine.toneStack.secondSection;
    const RampedBiquad bright = engine.brightNetwork.section;
    instance.controls[kBright] = 1.0f;
    for (int block = 1; block <= 100; ++block) {
        fillInput(instance.input, 64, 64 * block);
        instance->run(64);
        for (const RampedBiquad* section : engine.sections())
            ASSERT_EQ(section->rampCounter, 0u);
    }
    EXPECT_GT(engine.knobs[kBright].current, 0.95f);
    EXPECT_EQ(std::memcmp(&engine.toneStack.firstSection.target, &tone1.target, sizeof tone1.target), 0);
    EXPECT_EQ(std::memcmp(&engine.toneStack.secondSection.target, &tone2.target, sizeof tone2.target), 0);
    EXPECT_EQ(std::memcmp(&engine.brightNetwork.section.target, &bright.target, sizeof bright.target), 0);
}

// The level control scales the preamplifier's output by its linear factor,
// one single-precision product per sample; settled, the factor is that of
// the host's decibels.
TEST(Engine, LevelScalesTheOutput) {
    ConnectedInstance reference;
    ASSERT_TRUE(reference.instance);
    reference->activate();
    fillInput(reference.input, 256, 0);
    reference->run(256);

    for (float decibels : {-30.0f, -6.0f, 12.0f}) {
        ConnectedInstance scaled;
        ASSERT_TRUE(scaled.instance);
        scaled.controls[kLevel] = decibels;
        scaled->activate();
        fillInput(scaled.input, 256, 0);
        scaled->run(256);
        const float factor = decibelsToFactor(decibels);
        EXPECT_NEAR(factor, std::pow(10.0, decibels / 20.0), 1e-7 * factor);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(scaled.output[i], reference.output[i] * factor) << decibels << " dB, sample " << i;
    }
}

// A control turned between blocks while sound plays glides at the host's
// rate: the smoothed value the engine works from has covered 1 - 1/e of the
// step one time constant later and 1 - 1/e² two later: 20 ms for a control
// going down, 30 ms for one going up (the level in decibels). The smoother
// on its own
// is held to its coefficient elsewhere; this is the time and the rate each
// one is given when the plug-in is made for a host. The tolerance allows the
// single-precision steps and the coefficient's rounding a few parts in a
// hundred thousand: a time 1 % off is far outside it, and so is a smoother
// left with the coefficient of 48000 Hz at another rate, or with the other
// direction's.
struct GlideCase {
    const char* name;
    Control row;
    float from; // knob setting before the step, in the control's units
    float to;
    double ms; // its time constant this way
};

const GlideCase kGlides[] = {
    {"BassUp", kBass, 2.0f, 8.0f, 30.0},       {"MidDown", kMid, 8.0f, 2.0f, 20.0},
    {"TrebleUp", kTreble, 1.0f, 9.0f, 30.0},   {"GainUp", kGain, 3.0f, 11.0f, 30.0},
    {"GainDown", kGain, 11.0f, 2.0f, 20.0},    {"LevelUp", kLevel, -30.0f, 0.0f, 30.0},
    {"LevelDown", kLevel, 5.0f, -30.0f, 20.0}, {"BrightOn", kBright, 0.0f, 1.0f, 30.0},
    {"BrightOff", kBright, 1.0f, 0.0f, 20.0},
};

class KnobGlide : public ::testing::TestWithParam<std::tuple<GlideCase, double>> {};

TEST_P(KnobGlide, CoversOneMinusOneOverEInItsTimeConstant) {
    const auto& [glide, rate] = GetParam();
    ConnectedInstance instance(rate);
    ASSERT_TRUE(instance.instance);
    instance.controls[glide.row] = glide.from;
    instance->activate();
    std::size_t processed = 0;
    const auto play = [&](std::size_t until) {
        while (processed < until) {
            const std::size_t size = std::min<std::size_t>(100, until - processed);
            fillInput(instance.input, size, processed);
            instance->run(static_cast<std::uint32_t>(size));
            processed += size;
        }
    };
    play(64);
    const SmoothedParameter& smoother = smootherOfRow(*instance, glide.row);
    ASSERT_EQ(smoother.current, smoother.target);
    const double before = smoother.current;

    instance.controls[glide.row] = glide.to;
    const double timeConstant = 0.001 * glide.ms * rate; // samples
    for (int constants = 1; constants <= 2; ++constants) {
        const auto samples = static_cast<std::size_t>(std::lround(constants * timeConstant));
        play(64 + samples);
        const double covered = (smoother.current - before) / (smoother.target - before);
        EXPECT_NEAR(covered, 1.0 - std::exp(-static_cast<double>(samples) / timeConstant), 5e-5)
            << glide.ms * constants << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, KnobGlide,
                         ::testing::Combine(::testing::ValuesIn(kGlides), ::testing::Values(48000.0, 44100.0, 96000.0)),
                         [](const ::testing::TestParamInfo<std::tuple<GlideCase, double>>& info) {
                             return std::string(std::get<0>(info.param).name) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

} // namespace
} // namespace fernwick::test
