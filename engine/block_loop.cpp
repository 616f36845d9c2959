#include "engine/block_loop.h"

#include <bit>
#include <cstdint>

#include "engine/bright_network.h"
#include "engine/ramped_biquad.h"
#include "models/triode_step.h"

// Built for the processor the library is loaded on: on x86-64 once for every
// processor and once with FMA instructions, picked by the dynamic loader
// (GNU indirect function). Everything the loop calls per sample is inlined
// into each copy, so each runs with its own instructions; both give the same
// bits, since a multiply-add is fused only where std::fmaf says so, and that
// is exact either way. On 64-bit Arm the fused multiply-add is an instruction
// of the base architecture.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FERNWICK_PER_PROCESSOR __attribute__((target_clones("fma", "default"), flatten))
#elif defined(__GNUC__)
#define FERNWICK_PER_PROCESSOR __attribute__((flatten))
#else
#define FERNWICK_PER_PROCESSOR
#endif

namespace fernwick {

namespace {

// The longest stretch whose control values are worked out ahead of the
// audio: the samples between two control updates.
constexpr std::uint32_t kStretch = PreampEngine::kControlInterval;

// next() on a smoother whose current value has the target's very bits
// changes nothing: the step lands on the target, as it did before.
bool settled(const SmoothedParameter& smoother) {
    return std::bit_cast<std::uint32_t>(smoother.current) == std::bit_cast<std::uint32_t>(smoother.target);
}

// Nothing but the audio moves in the range: every smoother is settled, the
// control update would find every design up to date, and no ramp runs. The
// control update then changes nothing but the countdown, and every section
// only filters. Targets change between blocks only, so what holds at the
// start of a range holds to its end.
bool steady(const PreampEngine& engine, const SmoothedParameter& level) {
    return settled(engine.bass) && settled(engine.mid) && settled(engine.treble) && settled(engine.gain) &&
           settled(engine.bright) && settled(level) && engine.bass.current == engine.lastBass &&
           engine.mid.current == engine.lastMid && engine.treble.current == engine.lastTreble &&
           engine.gain.current == engine.lastGain && engine.toneStack.firstSection.rampCounter == 0 &&
           engine.toneStack.secondSection.rampCounter == 0 && engine.brightNetwork.section.rampCounter == 0 &&
           engine.controlCountdown != 0;
}

// The countdown after count samples without a control update that acts:
// it still restarts at 16 on every sample it reaches 0.
std::uint64_t countdownAfter(std::uint64_t countdown, std::uint32_t count) {
    if (count < countdown)
        return countdown - count;
    return PreampEngine::kControlInterval - (count - countdown) % PreampEngine::kControlInterval;
}

// The two triode stages and the three sections' states, in locals for as
// long as a range lasts.
struct ChainState {
    TriodeStep stage1;
    TriodeStep stage2;
    float first1, first2;   // tone stack, first section
    float second1, second2; // tone stack, second section
    float bright1, bright2; // bright path

    explicit ChainState(const PreampEngine& engine)
        : first1(engine.toneStack.firstSection.s1), first2(engine.toneStack.firstSection.s2),
          second1(engine.toneStack.secondSection.s1), second2(engine.toneStack.secondSection.s2),
          bright1(engine.brightNetwork.section.s1), bright2(engine.brightNetwork.section.s2) {
        stage1.load(engine.stage1);
        stage2.load(engine.stage2);
    }

    void store(PreampEngine& engine) const {
        stage1.store(engine.stage1);
        stage2.store(engine.stage2);
        engine.toneStack.firstSection.s1 = first1;
        engine.toneStack.firstSection.s2 = first2;
        engine.toneStack.secondSection.s1 = second1;
        engine.toneStack.secondSection.s2 = second2;
        engine.brightNetwork.section.s1 = bright1;
        engine.brightNetwork.section.s2 = bright2;
    }
};

// What the chain needs of the controls at one sample: the three sections'
// coefficients, the smoothed bright value, the volume factor and boost of the
// smoothed gain, and the smoothed output level.
struct SampleControls {
    BiquadCoefficients first;
    BiquadCoefficients second;
    BiquadCoefficients bright;
    float brightAmount;
    float volume;
    float boost;
    float level;
};

// The chain of processSample after its control steps, and the output level,
// for samples start .. start + count - 1; controlsAt(j) gives the controls of
// the j-th of them. Stage 1 runs one sample ahead of the rest: its recursion
// does not depend on anything after it, so the processor can work on both
// stages' recursions at once.
template <typename Controls>
void runChain(ChainState& chain, const float* input, float* output, std::uint32_t start, std::uint32_t count,
              const Controls& controlsAt) {
    if (count == 0)
        return;
    const auto firstStage = [&chain, input](std::uint32_t i) {
        return static_cast<float>(chain.stage1.process(static_cast<double>(preampInput(input[i]))));
    };
    float next = firstStage(start);
    for (std::uint32_t j = 0; j < count; ++j) {
        const float u = next;
        if (j + 1 < count)
            next = firstStage(start + j + 1);
        const SampleControls& c = controlsAt(j);
        const float t = filterSample(c.second, chain.second1, chain.second2,
                                     filterSample(c.first, chain.first1, chain.first2, u));
        const float lifted = std::fmaf(c.brightAmount, filterSample(c.bright, chain.bright1, chain.bright2, t), t);
        const float s = (lifted * c.volume) * c.boost;
        const float y = static_cast<float>(chain.stage2.process(static_cast<double>(s)));
        output[start + j] = (y * 0.0625f) * c.level;
    }
}

// processVolume's factors for the smoothed gain, computed again only when it
// has moved.
void updateFactors(BrightNetwork& network, float gain) {
    if (gain != network.factorGain) {
        network.factorGain = gain;
        network.volume = volumeFactor(gain);
        network.boost = boostFactor(gain);
    }
}

// A steady range: the chain with every control value and coefficient fixed.
void processSteady(PreampEngine& engine, const SmoothedParameter& level, const float* input, float* output,
                   std::uint32_t start, std::uint32_t count) {
    BrightNetwork& network = engine.brightNetwork;
    updateFactors(network, engine.gain.current);
    const SampleControls controls{engine.toneStack.firstSection.current, engine.toneStack.secondSection.current,
                                  network.section.current,                engine.bright.current,
                                  network.volume,                         network.boost,
                                  level.current};
    ChainState chain(engine);
    runChain(chain, input, output, start, count, [&controls](std::uint32_t) -> const SampleControls& { return controls; });
    chain.store(engine);
    engine.controlCountdown = countdownAfter(engine.controlCountdown, count);
}

// A sample with a control update: processSample's steps on the engine record
// itself, with the stages in locals.
void processUpdateSample(PreampEngine& engine, SmoothedParameter& level, ChainState& chain, const float* input,
                         float* output, std::uint32_t i) {
    engine.bass.next();
    engine.mid.next();
    engine.treble.next();
    engine.gain.next();
    engine.controlCountdown = PreampEngine::kControlInterval;
    engine.controlUpdate();
    engine.bright.next();
    chain.store(engine);
    const float u = static_cast<float>(chain.stage1.process(static_cast<double>(preampInput(input[i]))));
    const float t = engine.toneStack.process(u);
    const float s = engine.brightNetwork.processVolume(t, engine.gain.current, engine.bright.current);
    const float y = static_cast<float>(chain.stage2.process(static_cast<double>(s)));
    level.next();
    output[i] = (y * 0.0625f) * level.current;
    chain.first1 = engine.toneStack.firstSection.s1;
    chain.first2 = engine.toneStack.firstSection.s2;
    chain.second1 = engine.toneStack.secondSection.s1;
    chain.second2 = engine.toneStack.secondSection.s2;
    chain.bright1 = engine.brightNetwork.section.s1;
    chain.bright2 = engine.brightNetwork.section.s2;
}

// The samples from start up to the next control update, that one included,
// or up to end or at most 16 samples: the smoothers, the ramps and the
// volume factors for the samples before the update are worked out first,
// then the audio runs through the chain with them, then the update's sample
// follows. Returns where it stopped.
std::uint32_t processToUpdate(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                              std::uint32_t start, std::uint32_t end) {
    const std::uint64_t countdown = engine.controlCountdown;
    // A countdown of 0 (never left by the engine) wraps, as in processSample:
    // no update comes.
    const std::uint64_t beforeUpdate = countdown == 0 ? kStretch : countdown - 1;
    std::uint32_t count = end - start;
    if (count > beforeUpdate)
        count = static_cast<std::uint32_t>(beforeUpdate);
    if (count > kStretch)
        count = kStretch;

    // The smoothers and the ramps first, then the factors of the gain: the
    // exponentials are calls, around which nothing else need be kept.
    SampleControls controls[kStretch];
    SmoothedParameter bass = engine.bass;
    SmoothedParameter mid = engine.mid;
    SmoothedParameter treble = engine.treble;
    SmoothedParameter gain = engine.gain;
    SmoothedParameter bright = engine.bright;
    SmoothedParameter outputLevel = level;
    RampedBiquad toneFirst = engine.toneStack.firstSection;
    RampedBiquad toneSecond = engine.toneStack.secondSection;
    RampedBiquad brightPath = engine.brightNetwork.section;
    float gainAt[kStretch];
    for (std::uint32_t j = 0; j < count; ++j) {
        bass.next();
        mid.next();
        treble.next();
        gain.next();
        bright.next();
        outputLevel.next();
        if (toneFirst.rampCounter > 0)
            toneFirst.stepRamp();
        if (toneSecond.rampCounter > 0)
            toneSecond.stepRamp();
        if (brightPath.rampCounter > 0)
            brightPath.stepRamp();
        SampleControls& c = controls[j];
        c.first = toneFirst.current;
        c.second = toneSecond.current;
        c.bright = brightPath.current;
        c.brightAmount = bright.current;
        c.level = outputLevel.current;
        gainAt[j] = gain.current;
    }
    BrightNetwork& network = engine.brightNetwork;
    for (std::uint32_t j = 0; j < count; ++j) {
        updateFactors(network, gainAt[j]);
        controls[j].volume = network.volume;
        controls[j].boost = network.boost;
    }
    engine.bass = bass;
    engine.mid = mid;
    engine.treble = treble;
    engine.gain = gain;
    engine.bright = bright;
    level = outputLevel;
    engine.toneStack.firstSection = toneFirst;
    engine.toneStack.secondSection = toneSecond;
    network.section = brightPath;
    engine.controlCountdown = countdown - count;

    ChainState chain(engine);
    runChain(chain, input, output, start, count, [&controls](std::uint32_t j) -> const SampleControls& { return controls[j]; });
    const std::uint32_t stop = start + count;
    if (engine.controlCountdown == 1 && stop < end) {
        processUpdateSample(engine, level, chain, input, output, stop);
        chain.store(engine);
        return stop + 1;
    }
    chain.store(engine);
    return stop;
}

} // namespace

FERNWICK_PER_PROCESSOR
void processRange(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                  std::uint32_t start, std::uint32_t count) {
    const std::uint32_t end = start + count;
    std::uint32_t i = start;
    while (i < end) {
        if (steady(engine, level)) {
            processSteady(engine, level, input, output, i, end - i);
            return;
        }
        i = processToUpdate(engine, level, input, output, i, end);
    }
}

} // namespace fernwick
