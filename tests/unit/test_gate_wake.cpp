// What the instance does when the silence gate wakes after controls moved in
// the silence: every smoother lands on its target and every design is in
// force before the waking sample, while the triode, filter and coupling
// states stay as the gate froze them. The reference is a fresh instance
// activated at the new settings and given the frozen states of the sleeping
// one: after a played note the states are not at rest, and only the controls
// may differ.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/guitar_phrase.h"
#include "tests/support/control_values.h"
#include "tests/unit/instance_fixture.h"

namespace fernwick::test {

using namespace kit;
namespace {

using Controls = ControlValues;

// Plays `input` through the instance's own buffers, 1024 samples at a time.
std::vector<float> play(ConnectedInstance& instance, const std::vector<float>& input) {
    std::vector<float> output;
    for (std::size_t done = 0; done < input.size(); done += 1024) {
        const std::size_t count = std::min<std::size_t>(1024, input.size() - done);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(done), count, instance.input);
        instance->run(static_cast<std::uint32_t>(count));
        output.insert(output.end(), instance.output, instance.output + count);
    }
    return output;
}

void setControls(ConnectedInstance& instance, const Controls& controls) {
    std::copy(controls.begin(), controls.end(), instance.controls);
}

// The run-time state the gate freezes: the stages, the three sections'
// filter states and the output coupling.
void copyFrozenState(const PreampEngine& from, PreampEngine& to) {
    for (auto [source, target] : {std::pair{&from.stage1, &to.stage1}, std::pair{&from.stage2, &to.stage2}}) {
        target->step.couplingCapVoltage = source->step.couplingCapVoltage;
        target->step.cathodeAcVoltage = source->step.cathodeAcVoltage;
        target->step.previousDrive = source->step.previousDrive;
        target->step.previousArea = source->step.previousArea;
    }
    const auto sources = from.sections();
    const auto targets = to.sections();
    for (std::size_t k = 0; k < PreampEngine::kSectionCount; ++k)
        targets[k]->state = sources[k]->state;
    to.outputCoupling = from.outputCoupling;
}

TEST(GateWake, ChangesAfterPlayedNotesTakeEffectAtOnce) {
    const Controls clean = controlValues({{kMid, 4.5f}, {kTreble, 5.5f}, {kGain, 2}, {kLevel, 5}});
    const Controls crunch = controlValues({{kBass, 4.5f}, {kMid, 4}, {kGain, 11}, {kLevel, -30}});
    const Controls bright = controlValues({{kBass, 4}, {kMid, 4}, {kTreble, 8}, {kLevel, -6}, {kBright, 1}});
    const std::vector<Controls> sequence = {clean, crunch, clean, bright, crunch};
    const std::vector<float> note = kit::guitarPhrase(48000.0, 0.4, 0.35f);
    const std::vector<float> silence(48000, 0.0f);

    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    setControls(instance, sequence[0]);
    instance->activate();
    play(instance, note);
    for (std::size_t k = 1; k < sequence.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "change " << k);
        play(instance, silence);
        ASSERT_TRUE(instance->gate.sleeping);
        setControls(instance, sequence[k]);

        ConnectedInstance fresh;
        ASSERT_TRUE(fresh.instance);
        setControls(fresh, sequence[k]);
        fresh->activate();
        copyFrozenState(instance->engine, fresh->engine);

        const std::vector<float> heard = play(instance, note);
        const std::vector<float> expected = play(fresh, note);
        double largest = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < 2400; ++i) { // the first 50 ms
            largest = std::max(largest, std::fabs(double{heard[i]} - expected[i]));
            peak = std::max(peak, std::fabs(double{expected[i]}));
        }
        ASSERT_GT(peak, 1e-3);
        EXPECT_LE(largest, 1e-6 * peak) << "peak " << peak;
    }
}

// A wake with nothing moved leaves everything as it was, a coefficient ramp
// in progress included: the gate alone decides nothing about the sound.
TEST(GateWake, NothingMovedChangesNothing) {
    ConnectedInstance instance;
    ASSERT_TRUE(instance.instance);
    instance->activate();
    PreampEngine& engine = instance->engine;
    engine.toneStack.firstSection.rampCounter = 5;
    const PreampEngine before = engine;
    engine.landOnTargets();
    EXPECT_EQ(engine.toneStack.firstSection.rampCounter, 5u);
    EXPECT_EQ(std::memcmp(&engine.toneStack.firstSection.current, &before.toneStack.firstSection.current,
                          sizeof before.toneStack.firstSection.current),
              0);
    EXPECT_EQ(engine.lastApplied[kBass], before.lastApplied[kBass]);
    EXPECT_EQ(engine.lastApplied[kGain], before.lastApplied[kGain]);
}

} // namespace
} // namespace fernwick::test
