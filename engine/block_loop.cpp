#include "engine/block_loop.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/bright_network.h"
#include "engine/ramped_biquad.h"
#include "models/triode_step.h"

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

// The two triode stages, the three sections' states and the output coupling,
// in locals for as long as a range lasts.
struct ChainState {
    TriodeStep stage1;
    TriodeStep stage2;
    float first1, first2;   // tone stack, first section
    float second1, second2; // tone stack, second section
    float bright1, bright2; // bright path
    OutputCoupling coupling;

    explicit ChainState(const PreampEngine& engine)
        : first1(engine.toneStack.firstSection.s1), first2(engine.toneStack.firstSection.s2),
          second1(engine.toneStack.secondSection.s1), second2(engine.toneStack.secondSection.s2),
          bright1(engine.brightNetwork.section.s1), bright2(engine.brightNetwork.section.s2),
          coupling(engine.outputCoupling) {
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
        engine.outputCoupling = coupling;
    }
};

// What the chain needs of the controls over a stretch of at most 16
// samples: the three sections' coefficients (one set, stride 0, for a section
// whose coefficients stand; one per sample, stride 1, while they ramp), and
// per sample the smoothed bright value, the volume factor and boost of the
// smoothed gain, and the smoothed output level.
struct Stretch {
    static constexpr std::size_t kFirst = 0, kSecond = 1, kBright = 2;
    // Left unset until written: a BiquadCoefficients is made as a pass-through
    // set, which would cost forty-eight stores for every stretch.
    union Slot {
        Slot() {}
        BiquadCoefficients set;
    };
    Slot coefficients[3][kStretch];
    std::uint32_t stride[3] = {};
    float brightAmount[kStretch];
    float volume[kStretch];
    float boost[kStretch];
    float level[kStretch];
};

// The same for a steady range: every value stands.
struct SteadyControls {
    BiquadCoefficients first;
    BiquadCoefficients second;
    BiquadCoefficients bright;
    float brightAmount;
    float volume;
    float boost;
    float level;
};

// Read access of the chain to either, sample by sample.
struct StretchAt {
    const Stretch& stretch;
    const BiquadCoefficients& first(std::uint32_t j) const {
        return stretch.coefficients[Stretch::kFirst][j * stretch.stride[Stretch::kFirst]].set;
    }
    const BiquadCoefficients& second(std::uint32_t j) const {
        return stretch.coefficients[Stretch::kSecond][j * stretch.stride[Stretch::kSecond]].set;
    }
    const BiquadCoefficients& bright(std::uint32_t j) const {
        return stretch.coefficients[Stretch::kBright][j * stretch.stride[Stretch::kBright]].set;
    }
    float brightAmount(std::uint32_t j) const { return stretch.brightAmount[j]; }
    float volume(std::uint32_t j) const { return stretch.volume[j]; }
    float boost(std::uint32_t j) const { return stretch.boost[j]; }
    float level(std::uint32_t j) const { return stretch.level[j]; }
};

struct SteadyAt {
    const SteadyControls& controls;
    const BiquadCoefficients& first(std::uint32_t) const { return controls.first; }
    const BiquadCoefficients& second(std::uint32_t) const { return controls.second; }
    const BiquadCoefficients& bright(std::uint32_t) const { return controls.bright; }
    float brightAmount(std::uint32_t) const { return controls.brightAmount; }
    float volume(std::uint32_t) const { return controls.volume; }
    float boost(std::uint32_t) const { return controls.boost; }
    float level(std::uint32_t) const { return controls.level; }
};

// The chain of processSample after its control steps, and the output level,
// for samples start .. start + count - 1; controlsAt(j) gives the controls of
// the j-th of them. Stage 1 runs one sample ahead of the rest: its recursion
// does not depend on anything after it, so the processor can work on both
// stages' recursions at once.
template <typename Fused, typename Controls>
void runChain(ChainState& chain, const float* input, float* output, std::uint32_t start, std::uint32_t count,
              const Controls controlsAt) {
    if (count == 0)
        return;
    const auto firstStage = [&chain, input](std::uint32_t i) {
        return static_cast<float>(chain.stage1.process(static_cast<double>(preampInput(input[i]))));
    };
    const auto rest = [&chain, output, &controlsAt](std::uint32_t i, std::uint32_t j, float u) {
        const float t = filterSample<Fused>(controlsAt.second(j), chain.second1, chain.second2,
                                            filterSample<Fused>(controlsAt.first(j), chain.first1, chain.first2, u));
        const float h = filterSample<Fused>(controlsAt.bright(j), chain.bright1, chain.bright2, t);
        const float lifted = Fused::apply(controlsAt.brightAmount(j), h, t);
        const float s = (lifted * controlsAt.volume(j)) * controlsAt.boost(j);
        const float y = static_cast<float>(chain.coupling.process(chain.stage2.process(static_cast<double>(s))));
        output[i] = (y * 0.0625f) * controlsAt.level(j);
    };
    float next = firstStage(start);
    const std::uint32_t last = count - 1;
    for (std::uint32_t j = 0; j < last; ++j) {
        const float u = next;
        next = firstStage(start + j + 1);
        rest(start + j, j, u);
    }
    rest(start + last, last, next);
}

// processVolume's factors for the smoothed gain, computed again only when it
// has moved.
template <typename Fused>
void updateFactors(BrightNetwork& network, float gain) {
    if (gain != network.factorGain) {
        network.factorGain = gain;
        network.volume = volumeFactor<Fused>(gain);
        network.boost = boostFactor(gain);
    }
}

// A section's coefficients over count samples, each sample's ramp step
// taken: one set (stride 0) while no ramp runs, else one per sample.
std::uint32_t rampCoefficients(RampedBiquad& section, std::uint32_t count, Stretch::Slot* coefficients) {
    if (section.rampCounter == 0) {
        coefficients[0].set = section.current;
        return 0;
    }
    RampedBiquad ramp = section;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (ramp.rampCounter > 0)
            ramp.stepRamp();
        coefficients[j].set = ramp.current;
    }
    section.current = ramp.current;
    section.rampCounter = ramp.rampCounter;
    return 1;
}

// A steady range: the chain with every control value and coefficient fixed.
template <typename Fused>
void processSteady(PreampEngine& engine, const SmoothedParameter& level, ChainState& chain, const float* input,
                   float* output, std::uint32_t start, std::uint32_t count) {
    BrightNetwork& network = engine.brightNetwork;
    updateFactors<Fused>(network, engine.gain.current);
    const SteadyControls controls{engine.toneStack.firstSection.current, engine.toneStack.secondSection.current,
                                  network.section.current,                engine.bright.current,
                                  network.volume,                         network.boost,
                                  level.current};
    runChain<Fused>(chain, input, output, start, count, SteadyAt{controls});
    engine.controlCountdown = countdownAfter(engine.controlCountdown, count);
}

// The samples from start to the next control update, that one included, or
// to end, at most 16. The control values of the whole stretch come first: the
// smoothers, each section's ramp steps, the control update on its sample
// (it reads the smoothed knobs and the sections' coefficients of that moment,
// and nothing of the audio), and the gain's factors, each in a loop of its
// own that keeps its few values in registers (the exponentials are calls,
// around which nothing else need be kept). Then the audio runs through the
// chain with them. Returns where it stopped.
template <typename Fused>
std::uint32_t processToUpdate(PreampEngine& engine, SmoothedParameter& level, ChainState& chain, const float* input,
                              float* output, std::uint32_t start, std::uint32_t end) {
    const std::uint64_t countdown = engine.controlCountdown;
    // A countdown of 0 (never left by the engine) wraps, as in processSample:
    // no update comes.
    std::uint32_t count = end - start < kStretch ? end - start : kStretch;
    const bool update = countdown != 0 && countdown <= count;
    if (update)
        count = static_cast<std::uint32_t>(countdown);
    const std::uint32_t beforeUpdate = update ? count - 1 : count;

    Stretch stretch;
    float gainAt[kStretch];
    {
        SmoothedParameter bass = engine.bass;
        SmoothedParameter mid = engine.mid;
        SmoothedParameter treble = engine.treble;
        SmoothedParameter gain = engine.gain;
        SmoothedParameter bright = engine.bright;
        SmoothedParameter outputLevel = level;
        for (std::uint32_t j = 0; j < count; ++j) {
            bass.next<Fused>();
            mid.next<Fused>();
            treble.next<Fused>();
            gainAt[j] = gain.next<Fused>();
            stretch.brightAmount[j] = bright.next<Fused>();
            stretch.level[j] = outputLevel.next<Fused>();
        }
        engine.bass = bass;
        engine.mid = mid;
        engine.treble = treble;
        engine.gain = gain;
        engine.bright = bright;
        level = outputLevel;
    }

    RampedBiquad* const sections[3] = {&engine.toneStack.firstSection, &engine.toneStack.secondSection,
                                       &engine.brightNetwork.section};
    for (std::size_t k = 0; k < 3; ++k)
        stretch.stride[k] = rampCoefficients(*sections[k], beforeUpdate, stretch.coefficients[k]);
    if (update) {
        engine.controlCountdown = PreampEngine::kControlInterval;
        engine.controlUpdate();
        // The update's own sample takes the first step of any ramp it began.
        for (std::size_t k = 0; k < 3; ++k) {
            Stretch::Slot* coefficients = stretch.coefficients[k];
            if (stretch.stride[k] == 0) {
                for (std::uint32_t j = 1; j < beforeUpdate; ++j)
                    coefficients[j].set = coefficients[0].set;
                stretch.stride[k] = 1;
            }
            RampedBiquad& section = *sections[k];
            if (section.rampCounter > 0)
                section.stepRamp();
            coefficients[beforeUpdate].set = section.current;
        }
    } else {
        engine.controlCountdown = countdown - count;
    }

    BrightNetwork& network = engine.brightNetwork;
    for (std::uint32_t j = 0; j < count; ++j) {
        updateFactors<Fused>(network, gainAt[j]);
        stretch.volume[j] = network.volume;
        stretch.boost[j] = network.boost;
    }

    runChain<Fused>(chain, input, output, start, count, StretchAt{stretch});
    return start + count;
}

template <typename Fused>
void processRangeWith(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                      std::uint32_t start, std::uint32_t count) {
    // The audio's state stays in locals over the whole range: control-rate
    // work reads and writes none of it.
    ChainState chain(engine);
    const std::uint32_t end = start + count;
    std::uint32_t i = start;
    while (i < end) {
        if (steady(engine, level)) {
            processSteady<Fused>(engine, level, chain, input, output, i, end - i);
            break;
        }
        i = processToUpdate<Fused>(engine, level, chain, input, output, i, end);
    }
    chain.store(engine);
}

} // namespace

// The loop built for the processor the library is loaded on. On x86-64 it is
// built twice, with FMA instructions and with SSE2 alone (fused multiply-adds
// in double precision, DoubleFusedMultiplyAdd): the fused multiply-add is not
// part of the x86-64 base, and the library routine that stands in for it costs
// tens of nanoseconds on processors without it. Everything the loop calls per
// sample is inlined into each copy, so each runs with its own instructions.
// Both give the same bits. Each instance takes its copy when it is created
// (rangeLoopForProcessor) and calls it through a plain pointer: the loaders of
// some C libraries, musl's among them, do not resolve GNU indirect functions,
// so the choice is not left to the loader. On 64-bit Arm the fused
// multiply-add is an instruction of the base architecture.
#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("fma"), flatten)) void processRangeWithFma(PreampEngine& engine, SmoothedParameter& level,
                                                                  const float* input, float* output,
                                                                  std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd>(engine, level, input, output, start, count);
}

__attribute__((flatten)) void processRangeWithoutFma(PreampEngine& engine, SmoothedParameter& level,
                                                     const float* input, float* output, std::uint32_t start,
                                                     std::uint32_t count) {
    processRangeWith<DoubleFusedMultiplyAdd>(engine, level, input, output, start, count);
}

// libgcc identifies the processor in a constructor of its own, which the
// loader runs before a host can reach lv2_descriptor; __builtin_cpu_init makes
// sure of it for code that runs earlier, and once it has run only reads, so
// instances created on several threads at once share nothing that is written.
// libgcc's test for FMA includes the operating system's support for the AVX
// registers.
RangeLoop rangeLoopForProcessor() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? processRangeWithFma : processRangeWithoutFma;
}

void processRange(PreampEngine& engine, SmoothedParameter& level, const float* input, float* output,
                  std::uint32_t start, std::uint32_t count) {
    rangeLoopForProcessor()(engine, level, input, output, start, count);
}

#else

__attribute__((flatten)) void processRange(PreampEngine& engine, SmoothedParameter& level, const float* input,
                                           float* output, std::uint32_t start, std::uint32_t count) {
    processRangeWith<HardwareFusedMultiplyAdd>(engine, level, input, output, start, count);
}

RangeLoop rangeLoopForProcessor() { return processRange; }

#endif

} // namespace fernwick
