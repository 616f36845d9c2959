#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "engine/preamp_chain.h"
#include "engine/preamp_engine.h"
#include "numerics/ramped_biquad.h"

namespace fernwick {

// What the preamp is given of a host's sample. No guitar produces a value
// that is not finite or beyond 100 (40 dB above full scale), but a host may
// pass one on: a NaN or an infinity would stay in every filter and triode
// state until the next activate, and an absurd finite value would charge the
// first stage's coupling capacitor, which discharges through the 1 MΩ grid
// leak over days. Such a sample reaches the preamp as silence, or as ±100.
//
// Taken by reference to the host's buffer: on x86 the sample is loaded
// straight into a vector register, whose other lanes the load clears, and
// the test and the limits are done there with one instruction each (a quiet
// compare, then minss and maxss, which give exactly the ternaries below,
// ±0 included). Written as plain comparisons, the compiler folds the two
// limits into a tree of branches, and a float sample given to the vector
// intrinsics costs an extra instruction to clear the lanes again.
// On 64-bit Arm the same is done without a branch, in a vector register too
// (an absolute compare with the largest float, which a NaN fails, then FMIN
// and FMAX, and the compare's mask): a branch here would end the block of
// instructions an in-order core's schedule can interleave with the tone
// stack.
inline float preampInput(const float& sample) {
#if defined(__SSE__)
    const __m128 x = _mm_load_ss(&sample);
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    if (!std::islessequal(_mm_cvtss_f32(magnitude), std::numeric_limits<float>::max())) [[unlikely]]
        return 0.0f;
    return _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(x, _mm_set_ss(100.0f)), _mm_set_ss(-100.0f)));
#elif defined(__aarch64__)
    const float32x2_t x = vld1_dup_f32(&sample);
    const uint32x2_t finite = vcale_f32(x, vdup_n_f32(std::numeric_limits<float>::max()));
    const float32x2_t limited = vmax_f32(vmin_f32(x, vdup_n_f32(100.0f)), vdup_n_f32(-100.0f));
    return vget_lane_f32(vreinterpret_f32_u32(vand_u32(finite, vreinterpret_u32_f32(limited))), 0);
#else
    if (!std::isfinite(sample)) [[unlikely]]
        return 0.0f;
    const float belowTop = sample < 100.0f ? sample : 100.0f;
    return belowTop > -100.0f ? belowTop : -100.0f;
#endif
}

// The two forms of the loop over the chain, which give the same bits. Paired:
// stage 1 of a later sample and stage 2 of this one in one step on two
// vector lanes (TriodeStepPair), each division done once for both stages,
// which an in-order core, waiting on each division, gains most from; on
// 64-bit Arm it is built scheduled for such a core (block_loop.cpp). Scalar:
// each stage its own step, with branches where the pair selects. An
// out-of-order core overlaps the two stages' steps by itself, each stage's
// recursion a chain of its own; paired, stage 2's input waits on the step
// that also carries stage 1, so the tone stack joins one longer chain, and
// such a core runs the scalar form faster.
enum class ChainForm { kPaired, kScalar };

// The loop over a range of samples, as a template of the fused multiply-add
// (block_loop.cpp builds the copies the plug-in runs) and of the plate
// reading. Per sample it does what the engine's record describes: every
// smoother steps, the countdown drops and at 0 the control update runs, each
// section takes its ramp's step, and the sample passes the chain
// (PreampChain). Three ideas make it fast without changing a bit, each a
// layer around the chain rather than a copy of it:
//   - the chain's state is held in locals over the whole range;
//   - a stretch, the samples from here to the next control update (that one
//     included, at most 16), has its control values worked out before its
//     audio, each kind in a loop of its own;
//   - a steady range, in which no smoother moves, no design is stale and no
//     ramp runs, has no control work at all.
namespace range_loop {

// The longest stretch: the samples between two control updates.
inline constexpr std::uint32_t kStretchLength = PreampEngine::kControlInterval;

// next() on a smoother whose current value has the target's very bits
// changes nothing: the step lands on the target, as it did before.
inline bool settled(const SmoothedParameter& smoother) {
    return std::bit_cast<std::uint32_t>(smoother.current) == std::bit_cast<std::uint32_t>(smoother.target);
}

// Nothing but the audio moves: every smoother is settled, the control update
// would find every design up to date, and no ramp runs. The control update
// then changes nothing but the countdown, and every section only filters.
// Targets change between blocks only, so what holds at the start of a range
// holds to its end.
inline bool steady(const PreampEngine& engine) {
    for (const SmoothedParameter& knob : engine.knobs)
        if (!settled(knob))
            return false;
    for (const RampedBiquad* section : engine.sections())
        if (section->rampCounter != 0)
            return false;
    return engine.toneStackCurrent() && engine.brightNetworkCurrent() && engine.controlCountdown != 0;
}

// The countdown after count samples without a control update that acts:
// it still restarts at 16 on every sample it reaches 0.
inline std::uint64_t countdownAfter(std::uint64_t countdown, std::uint32_t count) {
    if (count < countdown)
        return countdown - count;
    return PreampEngine::kControlInterval - (count - countdown) % PreampEngine::kControlInterval;
}

// The control values of a stretch, one per sample: each section's
// coefficients (one set, stride 0, for a section whose coefficients stand;
// one per sample, stride 1, while they ramp), the smoothed bright value, the
// factor of the smoothed output level, and the volume pot's ratio and boost
// of the smoothed gain.
struct StretchControls {
    // Left unset until written: a BiquadCoefficients is made as a pass-through
    // set, which would cost forty-eight stores for every stretch.
    union Slot {
        Slot() {}
        BiquadCoefficients set;
    };
    Slot coefficients[PreampEngine::kSectionCount][kStretchLength];
    std::uint32_t stride[PreampEngine::kSectionCount] = {};
    float brightAmount[kStretchLength];
    float volume[kStretchLength];
    float boost[kStretchLength];
    float level[kStretchLength];

    const BiquadCoefficients& section(PreampEngine::Section k, std::uint32_t j) const {
        return coefficients[k][j * stride[k]].set;
    }

    SampleControls at(std::uint32_t j) const {
        return {section(PreampEngine::kToneLow, j),
                section(PreampEngine::kToneHigh, j),
                section(PreampEngine::kBrightPath, j),
                brightAmount[j],
                volume[j],
                boost[j],
                level[j]};
    }
};

// Samples start .. start + count - 1 through the chain; controlsAt(j) gives
// the controls of the j-th of them. Scalar, stage 1 runs one sample ahead of
// the rest, each stage in its own step. Paired, stage 1 runs two samples
// ahead: each paired step takes stage 1 of sample n + 2 beside stage 2 of
// sample n, while the tone stack takes sample n + 1, whose stage 1 output
// the step before gave. The tone stack and the paired step then wait on
// nothing of each other, and an in-order core issues their instructions
// side by side. Ranges shorter than three samples, and the first and last
// samples of the others, take one-stage steps.
template <typename Fused, PlateReading reading, ChainForm form, typename ControlsAt>
void runChain(PreampChain& chain, const float* input, float* output, std::uint32_t start, std::uint32_t count,
              const ControlsAt& controlsAt) {
    if (count == 0)
        return;
    // Walked by pointer: the loop keeps its place in the host's buffers in
    // two registers and stores through one, where indices cost a reload of
    // each buffer's start, a zero extension and an address per sample.
    const float* in = input + start;
    float* out = output + start;
    float* const lastOut = out + (count - 1);
    // The paired form's steps alone at the ends keep their divisions, as its
    // paired steps do (triodeStep).
    constexpr bool reciprocal = form == ChainForm::kScalar && kQuotientsByReciprocal;
    float next = chain.firstStage<reading, reciprocal>(preampInput(*in));
    std::uint32_t j = 0;
    if constexpr (form == ChainForm::kPaired) {
        if (count >= 3) {
            // Stage 2's input for sample 0, stage 1's output for sample 1.
            double into = chain.intoSecondStage<Fused>(next, controlsAt(0));
            ++in;
            float after = chain.firstStage<reading, reciprocal>(preampInput(*in));
            chain.takePair();
            for (float* const stop = lastOut - 1; out != stop; ++out, ++j) {
                const double following = chain.intoSecondStage<Fused>(after, controlsAt(j + 1));
                ++in;
                const Double2 plates = chain.bothStages<reading>(preampInput(*in), into);
                *out = chain.fromSecondStage(plates[1], controlsAt(j));
                after = static_cast<float>(plates[0]);
                into = following;
            }
            chain.putPair();
            *out = chain.fromSecondStage(chain.stage2.process<reading, reciprocal>(into), controlsAt(j));
            ++out;
            ++j;
            next = after;
        }
    }
    for (; out != lastOut; ++out, ++j) {
        const float u = next;
        ++in;
        next = chain.firstStage<reading, reciprocal>(preampInput(*in));
        *out = chain.rest<Fused, reading, reciprocal>(u, controlsAt(j));
    }
    *out = chain.rest<Fused, reading, reciprocal>(next, controlsAt(j));
}

// A section's coefficients over count samples, each sample's ramp step
// taken: one set (stride 0) while no ramp runs, else one per sample.
inline std::uint32_t rampCoefficients(RampedBiquad& section, std::uint32_t count, StretchControls::Slot* coefficients) {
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
template <typename Fused, PlateReading reading, ChainForm form>
void processSteady(PreampEngine& engine, PreampChain& chain, const float* input, float* output, std::uint32_t start,
                   std::uint32_t count) {
    BrightNetwork& network = engine.brightNetwork;
    network.updateFactors<Fused>(engine.knobs[kGain].current);
    engine.outputLevel.follow(engine.knobs[kLevel].current);
    // Copies, not the engine's own: the output buffer is floats as they are,
    // and the compiler would otherwise read them again after every store.
    const BiquadCoefficients toneLow = engine.toneStack.firstSection.current;
    const BiquadCoefficients toneHigh = engine.toneStack.secondSection.current;
    const BiquadCoefficients brightPath = network.section.current;
    const SampleControls controls{toneLow,
                                  toneHigh,
                                  brightPath,
                                  engine.knobs[kBright].current,
                                  network.volume,
                                  network.boost,
                                  engine.outputLevel.factor};
    runChain<Fused, reading, form>(chain, input, output, start, count, [&controls](std::uint32_t) { return controls; });
    engine.controlCountdown = countdownAfter(engine.controlCountdown, count);
}

// A stretch from start, at most to end; returns where it stopped. Its
// control values come first: the smoothers, each section's ramp steps, the
// control update on its sample (it reads the smoothed knobs and the sections'
// coefficients of that moment, and nothing of the audio), and the factors of
// the smoothed gain and level, each in a loop of its own that keeps its few
// values in registers (the exponentials are calls, around which nothing else
// need be kept).
template <typename Fused, PlateReading reading, ChainForm form>
std::uint32_t processStretch(PreampEngine& engine, PreampChain& chain, const float* input, float* output,
                             std::uint32_t start, std::uint32_t end) {
    const std::uint64_t countdown = engine.controlCountdown;
    // A countdown of 0 (never left by the engine) wraps: no update comes.
    std::uint32_t count = end - start < kStretchLength ? end - start : kStretchLength;
    const bool update = countdown != 0 && countdown <= count;
    if (update)
        count = static_cast<std::uint32_t>(countdown);
    const std::uint32_t beforeUpdate = update ? count - 1 : count;

    StretchControls stretch;
    float gainAt[kStretchLength];
    float levelAt[kStretchLength];
    {
        SmoothedParameter knobs[kControlCount];
        for (std::uint32_t row = 0; row < kControlCount; ++row)
            knobs[row] = engine.knobs[row];
        for (std::uint32_t j = 0; j < count; ++j) {
            for (SmoothedParameter& knob : knobs)
                knob.next<Fused>();
            gainAt[j] = knobs[kGain].current;
            stretch.brightAmount[j] = knobs[kBright].current;
            levelAt[j] = knobs[kLevel].current;
        }
        for (std::uint32_t row = 0; row < kControlCount; ++row)
            engine.knobs[row] = knobs[row];
    }

    const auto sections = engine.sections();
    for (std::uint32_t k = 0; k < PreampEngine::kSectionCount; ++k)
        stretch.stride[k] = rampCoefficients(*sections[k], beforeUpdate, stretch.coefficients[k]);
    if (update) {
        engine.controlCountdown = PreampEngine::kControlInterval;
        engine.controlUpdate();
        // The update's own sample takes the first step of any ramp it began.
        for (std::uint32_t k = 0; k < PreampEngine::kSectionCount; ++k) {
            StretchControls::Slot* coefficients = stretch.coefficients[k];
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
    OutputLevel& outputLevel = engine.outputLevel;
    for (std::uint32_t j = 0; j < count; ++j) {
        network.updateFactors<Fused>(gainAt[j]);
        stretch.volume[j] = network.volume;
        stretch.boost[j] = network.boost;
        outputLevel.follow(levelAt[j]);
        stretch.level[j] = outputLevel.factor;
    }

    runChain<Fused, reading, form>(chain, input, output, start, count,
                                   [&stretch](std::uint32_t j) { return stretch.at(j); });
    return start + count;
}

} // namespace range_loop

// Processes samples start .. start + count - 1 of input into the same
// positions of output. input and output may be one buffer: each sample is
// read before its output is written, and no other position of either buffer
// is touched. Either form gives the same bits.
template <typename Fused, PlateReading reading = PlateReading::kAntiAliased, ChainForm form = ChainForm::kPaired>
void processRangeWith(PreampEngine& engine, const float* input, float* output, std::uint32_t start,
                      std::uint32_t count) {
    PreampChain chain = PreampChain::take(engine);
    if constexpr (form == ChainForm::kPaired)
        chain.pairStages();
    const std::uint32_t end = start + count;
    std::uint32_t i = start;
    while (i < end) {
        if (range_loop::steady(engine)) {
            range_loop::processSteady<Fused, reading, form>(engine, chain, input, output, i, end - i);
            break;
        }
        i = range_loop::processStretch<Fused, reading, form>(engine, chain, input, output, i, end);
    }
    chain.put(engine);
}

} // namespace fernwick
