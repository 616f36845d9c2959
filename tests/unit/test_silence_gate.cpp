// The silence gate: its threshold, when it falls asleep, what it copies while
// asleep, and where exactly it wakes.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "plugin/silence_gate.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ThresholdCase {
    float rate;
    float seconds;
    std::uint64_t samples;
};

class GateThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// The timeout in samples, rounded up; 0 (disabled) unless rate and timeout are
// both positive.
TEST_P(GateThreshold, RoundsTheTimeoutUp) {
    const ThresholdCase& c = GetParam();
    for (bool rateFirst : {true, false}) {
        SilenceGate gate;
        if (rateFirst) {
            gate.setSampleRate(c.rate);
            gate.setTimeout(c.seconds);
        } else {
            gate.setTimeout(c.seconds);
            gate.setSampleRate(c.rate);
        }
        EXPECT_EQ(gate.thresholdSamples, c.samples) << c.rate << " Hz, " << c.seconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GateThreshold,
                         ::testing::Values(ThresholdCase{48000.0f, 0.1f, 4800}, ThresholdCase{44100.0f, 0.1f, 4410},
                                           ThresholdCase{11025.0f, 0.1f, 1103}, ThresholdCase{8000.0f, 0.1f, 800},
                                           ThresholdCase{1536000.0f, 0.1f, 153600}, ThresholdCase{48000.0f, 1e-9f, 1},
                                           ThresholdCase{48000.0f, 0.0f, 0}, ThresholdCase{48000.0f, -0.1f, 0},
                                           ThresholdCase{0.0f, 0.1f, 0}, ThresholdCase{-48000.0f, 0.1f, 0},
                                           ThresholdCase{kNaN, 0.1f, 0}, ThresholdCase{48000.0f, kNaN, 0},
                                           // Far outside any usable rate the count saturates instead of
                                           // converting an out-of-range value.
                                           ThresholdCase{kInf, 0.1f, std::uint64_t{1} << 60},
                                           ThresholdCase{48000.0f, kInf, std::uint64_t{1} << 60},
                                           ThresholdCase{3e38f, 3e38f, std::uint64_t{1} << 60}));

TEST(SilenceGate, SilenceIsAtMostOneTenThousandth) {
    EXPECT_TRUE(SilenceGate::silent(1e-4f));
    EXPECT_TRUE(SilenceGate::silent(-1e-4f));
    EXPECT_TRUE(SilenceGate::silent(0.0f));
    EXPECT_TRUE(SilenceGate::silent(-0.0f));
    EXPECT_TRUE(SilenceGate::silent(std::numeric_limits<float>::denorm_min()));
    EXPECT_FALSE(SilenceGate::silent(std::nextafter(1e-4f, 1.0f)));
    EXPECT_FALSE(SilenceGate::silent(-std::nextafter(1e-4f, 1.0f)));
    EXPECT_FALSE(SilenceGate::silent(kNaN));
    EXPECT_FALSE(SilenceGate::silent(-kNaN));
    EXPECT_FALSE(SilenceGate::silent(kInf));
}

// A stand-in for the engine that records the ranges it is given and writes
// a chosen output for each processed sample.
struct RecordingEngine {
    struct Range {
        std::uint32_t start, count;
        bool operator==(const Range&) const = default;
    };
    RecordingEngine(const float* in, float* out) : input(in), output(out) {}

    const float* input;
    float* output;
    float gain = 1.0f; // output = gain x input
    std::vector<Range> ranges;

    void operator()(std::uint32_t start, std::uint32_t count) {
        ranges.push_back({start, count});
        for (std::uint32_t i = start; i < start + count; ++i)
            output[i] = gain * input[i];
    }
};

SilenceGate armedGate(std::uint64_t threshold) {
    SilenceGate gate;
    gate.setSampleRate(static_cast<float>(threshold) * 10.0f);
    gate.setTimeout(0.1f);
    return gate;
}

TEST(SilenceGate, SleepsAtTheEndOfTheRangeThatReachesTheThreshold) {
    SilenceGate gate = armedGate(100);
    ASSERT_EQ(gate.thresholdSamples, 100u);
    std::vector<float> input(40, 0.0f), output(40, 1.0f);
    RecordingEngine engine(input.data(), output.data());
    for (int block = 0; block < 2; ++block) {
        gate.processBlock(input.data(), output.data(), 0, 40, engine, [] {});
        EXPECT_FALSE(gate.sleeping);
    }
    EXPECT_EQ(gate.silentSamples, 80u);
    gate.processBlock(input.data(), output.data(), 0, 40, engine, [] {}); // 120 >= 100
    EXPECT_TRUE(gate.sleeping);
    EXPECT_EQ(engine.ranges.size(), 3u);

    // Asleep: the next silent block is copied, the engine not called.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = (i % 2 ? 1e-4f : -3e-5f);
    gate.processBlock(input.data(), output.data(), 0, 40, engine, [] {});
    EXPECT_EQ(engine.ranges.size(), 3u);
    EXPECT_EQ(output, input);
    EXPECT_TRUE(gate.sleeping);
    EXPECT_EQ(gate.silentSamples, 120u);
}

// A sleeping gate wakes at the first sample that is not silent: the samples
// before it are copied, the engine runs from it to the end of the block, and
// the count restarts from the trailing silence of that range.
TEST(SilenceGate, WakesAtTheExactSample) {
    SilenceGate gate = armedGate(100);
    std::vector<float> input(64, 0.0f), output(64, 7.0f);
    RecordingEngine engine(input.data(), output.data());
    gate.processBlock(input.data(), output.data(), 0, 64, engine, [] {});
    gate.processBlock(input.data(), output.data(), 0, 64, engine, [] {});
    ASSERT_TRUE(gate.sleeping);

    for (std::size_t i = 0; i < 10; ++i)
        input[i] = 1e-5f * static_cast<float>(i);
    input[10] = 0.5f;
    input[40] = -0.25f; // input silent from 41 on: 23 samples
    engine.gain = 0.0f; // output silent throughout
    std::fill(output.begin(), output.end(), 7.0f);
    engine.ranges.clear();
    gate.processBlock(input.data(), output.data(), 0, 64, engine, [] {});

    ASSERT_EQ(engine.ranges.size(), 1u);
    EXPECT_EQ(engine.ranges[0], (RecordingEngine::Range{10, 54}));
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(output[i], input[i]) << i;
    EXPECT_FALSE(gate.sleeping);
    EXPECT_EQ(gate.silentSamples, 23u);
}

// Wherever the first sound falls in a block, and whatever it is, the
// sleeping gate copies exactly the silence before it, silence that comes as
// every kind of value at most 1e-4 in magnitude.
struct WakeCase {
    std::uint32_t position;
    float value;
};

class GateWakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(GateWakes, AtTheFirstSoundWhereverItFalls) {
    const WakeCase& c = GetParam();
    const float silentValues[] = {0.0f, -0.0f, 1e-4f, -1e-4f, std::numeric_limits<float>::denorm_min(), 3e-5f};
    for (std::uint32_t start : {0u, 3u}) {
        SilenceGate gate = armedGate(16);
        std::vector<float> input(80, 0.0f), output(80, 7.0f);
        RecordingEngine engine(input.data(), output.data());
        gate.processBlock(input.data(), output.data(), 0, 80, engine, [] {});
        ASSERT_TRUE(gate.sleeping);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = silentValues[i % 6];
        input[start + c.position] = c.value;
        std::fill(output.begin(), output.end(), 7.0f);
        engine.ranges.clear();
        gate.processBlock(input.data(), output.data(), start, 64, engine, [] {});
        ASSERT_EQ(engine.ranges.size(), 1u) << "from " << start;
        EXPECT_EQ(engine.ranges[0], (RecordingEngine::Range{start + c.position, 64 - c.position})) << "from " << start;
        for (std::uint32_t i = start; i < start + c.position; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(output[i]), std::bit_cast<std::uint32_t>(input[i])) << i;
        if (start > 0) {
            EXPECT_EQ(output[start - 1], 7.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, GateWakes,
                         ::testing::Values(WakeCase{0, 0.5f}, WakeCase{1, std::nextafter(1e-4f, 1.0f)},
                                           WakeCase{15, -std::nextafter(1e-4f, 1.0f)}, WakeCase{16, kNaN},
                                           WakeCase{17, -kInf}, WakeCase{47, 0.25f}, WakeCase{63, -kNaN}));

// While the output still rings after the input went silent, the count
// follows the output's trailing silence.
TEST(SilenceGate, WaitsForTheOutputToBeSilentToo) {
    SilenceGate gate = armedGate(50);
    std::vector<float> input(32, 0.0f), output(32, 0.0f);
    struct Ringing {
        float* output;
        int rest;
        void operator()(std::uint32_t start, std::uint32_t count) {
            for (std::uint32_t i = start; i < start + count; ++i)
                output[i] = rest-- > 0 ? 0.01f : 0.0f;
        }
    } ringing{output.data(), 70};
    std::uint64_t blocks = 0;
    while (!gate.sleeping && blocks < 100) {
        gate.processBlock(input.data(), output.data(), 0, 32, ringing, [] {});
        ++blocks;
        if (!gate.sleeping) {
            // Output silent from sample 70 on; counted only from there.
            const std::uint64_t processed = 32 * blocks;
            const std::uint64_t silentTail = processed > 70 ? processed - 70 : 0;
            EXPECT_EQ(gate.silentSamples, silentTail) << "after block " << blocks;
        }
    }
    EXPECT_TRUE(gate.sleeping);
    EXPECT_EQ(blocks, 4u); // 128 - 70 = 58 >= 50 at the end of block 4
}

TEST(SilenceGate, NaNInputIsSound) {
    SilenceGate gate = armedGate(20);
    std::vector<float> input(16, 0.0f), output(16, 0.0f);
    RecordingEngine engine(input.data(), output.data());
    gate.processBlock(input.data(), output.data(), 0, 16, engine, [] {});
    gate.processBlock(input.data(), output.data(), 0, 16, engine, [] {});
    ASSERT_TRUE(gate.sleeping);
    input[3] = kNaN;
    engine.gain = 0.0f;
    gate.processBlock(input.data(), output.data(), 0, 16, engine, [] {});
    EXPECT_FALSE(gate.sleeping);
    ASSERT_EQ(engine.ranges.back(), (RecordingEngine::Range{3, 13}));
    EXPECT_EQ(gate.silentSamples, 12u);
}

TEST(SilenceGate, DisabledGateNeverCountsOrSleeps) {
    SilenceGate gate;
    std::vector<float> input(256, 0.0f), output(256, 0.0f);
    RecordingEngine engine(input.data(), output.data());
    for (int block = 0; block < 100; ++block)
        gate.processBlock(input.data(), output.data(), 0, 256, engine, [] {});
    EXPECT_FALSE(gate.sleeping);
    EXPECT_EQ(gate.silentSamples, 0u);

    // Disabling a sleeping gate wakes it.
    SilenceGate armed = armedGate(16);
    armed.processBlock(input.data(), output.data(), 0, 256, engine, [] {});
    ASSERT_TRUE(armed.sleeping);
    armed.setTimeout(0.0f);
    EXPECT_FALSE(armed.sleeping);
    EXPECT_EQ(armed.silentSamples, 0u);
}

// Through the instance: disabled until the first run, then asleep at the end
// of the 75th 64-sample block of silence at 48000 Hz; the 76th block is copied
// with the engine frozen, in place without touching the buffer.
TEST(SilenceGateInInstance, SleepsAfterATenthOfASecondAndFreezesTheEngine) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    EXPECT_EQ(instance->gate.thresholdSamples, 0u);
    instance->activate();
    for (int block = 1; block <= 75; ++block) {
        instance->run(64);
        EXPECT_EQ(instance->gate.sleeping, block == 75) << "after block " << block;
    }
    EXPECT_EQ(instance->gate.thresholdSamples, 4800u);

    alignas(PreampEngine) unsigned char engineBefore[sizeof(PreampEngine)];
    std::memcpy(engineBefore, &instance->engine, sizeof engineBefore);
    const SmoothedParameter levelBefore = instance->engine.knobs[kLevel];
    float buffer[64];
    for (int i = 0; i < 64; ++i)
        buffer[i] = (i % 3 == 0) ? -0.0f : std::bit_cast<float>(0x00000001u + static_cast<std::uint32_t>(i));
    float copy[64];
    std::memcpy(copy, buffer, sizeof copy);
    instance.controls[kBass] = 9.0f; // delivered while asleep, glides only once awake
    instance->connectPort(kPortInput, buffer);
    instance->connectPort(kPortOutput, buffer);
    instance->run(64);
    EXPECT_TRUE(instance->gate.sleeping);
    EXPECT_EQ(std::memcmp(buffer, copy, sizeof copy), 0);
    EXPECT_EQ(instance->engine.knobs[kBass].target, 0.90000004f);
    instance->engine.knobs[kBass].target = 0.5f; // compare the rest of the record
    EXPECT_EQ(std::memcmp(engineBefore, &instance->engine, sizeof engineBefore), 0);
    EXPECT_EQ(instance->engine.knobs[kLevel].current, levelBefore.current);
}

TEST(SilenceGateInInstance, ActivateWakesAndRestartsTheCount) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    for (int block = 0; block < 75; ++block)
        instance->run(64);
    ASSERT_TRUE(instance->gate.sleeping);
    instance->activate();
    EXPECT_FALSE(instance->gate.sleeping);
    EXPECT_EQ(instance->gate.silentSamples, 0u);
    for (int block = 0; block < 74; ++block)
        instance->run(64);
    EXPECT_FALSE(instance->gate.sleeping);
    instance->run(64);
    EXPECT_TRUE(instance->gate.sleeping);
}

} // namespace
} // namespace fernwick::test
