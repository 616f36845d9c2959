#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fernwick {

// Stops the engine while nothing is played. Once input and output have both
// stayed silent (|x| <= 1e-4) for the timeout, counted over processed samples,
// the gate sleeps: each block's input is copied to the output unprocessed and
// the engine, with every smoother, ramp and filter state, stays frozen. The
// first input sample that is not silent wakes it, and the engine resumes at
// that very sample; what the owner does on waking (the instance puts controls
// moved meanwhile in force at once) comes first. NaN is never silent.
//
// The count is taken at the ends of processed ranges: a run of silence inside
// a range that sound follows does not count, a run across wholly silent ranges
// accumulates, and the gate falls asleep only at the end of a range.
//
// A threshold of 0 disables the gate: it never counts and never sleeps. It is
// disabled from construction until the first run sets the timeout.
struct SilenceGate {
    float sampleRate = 48000.0f;        // Hz
    float timeoutSeconds = 0.0f;        // s of silence at input and output before sleeping
    std::uint64_t thresholdSamples = 0; // the timeout in samples; 0 disables the gate
    std::uint64_t silentSamples = 0;    // current run of silence at both input and output
    bool sleeping = false;

    static constexpr float kSilence = 1e-4f;

    static bool silent(float sample) { return std::fabs(sample) <= kSilence; }

    void setSampleRate(float rate) {
        sampleRate = rate;
        updateThreshold();
    }

    void setTimeout(float seconds) {
        timeoutSeconds = seconds;
        updateThreshold();
    }

    void reset() {
        silentSamples = 0;
        sleeping = false;
    }

    // Processes samples start .. start + count - 1 of input into output, or
    // copies the silent ones through while asleep. processRange(start, count)
    // runs the engine over a range; it reads each input sample before it writes
    // the output sample at the same position, so input and output may be one
    // buffer. wake() is called when the gate wakes, before the sample that
    // woke it is processed.
    template <typename ProcessRange, typename Wake>
    void processBlock(const float* input, float* output, std::uint32_t start, std::uint32_t count,
                      ProcessRange&& processRange, Wake&& wake) {
        if (sleeping) {
            const std::uint32_t quiet = leadingSilence(input + start, count);
            if (input != output)
                std::memcpy(output + start, input + start, sizeof(float) * quiet);
            if (quiet == count)
                return;
            silentSamples = 0;
            sleeping = false;
            start += quiet;
            count -= quiet;
            wake();
        }

        // Measured before the engine runs: in place, it overwrites the input.
        const std::uint32_t inputTrail = trailingSilence(input + start, count);
        processRange(start, count);
        const std::uint32_t outputTrail = trailingSilence(output + start, count);

        if (thresholdSamples == 0) {
            silentSamples = 0;
            return;
        }
        const std::uint32_t trail = inputTrail < outputTrail ? inputTrail : outputTrail;
        silentSamples = trail == count ? silentSamples + count : trail;
        if (silentSamples >= thresholdSamples)
            sleeping = true;
    }

private:
    // The largest threshold, 2^60 samples: far beyond any timeout at a usable
    // rate, and inside the range where converting to 64 bits is defined.
    static constexpr std::uint64_t kLargestThreshold = std::uint64_t{1} << 60;

    void updateThreshold() {
        thresholdSamples = 0;
        if (timeoutSeconds > 0.0f && sampleRate > 0.0f) {
            const float samples = std::ceil(sampleRate * timeoutSeconds);
            thresholdSamples = samples < static_cast<float>(kLargestThreshold) ? static_cast<std::uint64_t>(samples)
                                                                               : kLargestThreshold;
        }
        if (thresholdSamples == 0) {
            silentSamples = 0;
            sleeping = false;
        }
    }

    // Sixteen samples at a time while all of them are silent, then one at a
    // time.
    static std::uint32_t leadingSilence(const float* samples, std::uint32_t count) {
        std::uint32_t n = 0;
        while (n + kRun <= count && allSilent(samples + n))
            n += kRun;
        while (n < count && silent(samples[n]))
            ++n;
        return n;
    }

    // silent() for kRun samples at once, four to a vector. A float's
    // magnitude orders as its bit pattern without the sign does, and every
    // NaN lies above every number, so the test is an integer comparison.
    static constexpr std::uint32_t kRun = 16;
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    static bool allSilent(const float* samples) {
        constexpr std::int32_t kSilenceBits = std::bit_cast<std::int32_t>(kSilence);
        Lanes loud = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < kRun; k += 4) {
            Lanes bits;
            std::memcpy(&bits, samples + k, sizeof bits);
            loud |= (bits & 0x7fffffff) > kSilenceBits;
        }
        return (loud[0] | loud[1] | loud[2] | loud[3]) == 0;
    }

    static std::uint32_t trailingSilence(const float* samples, std::uint32_t count) {
        std::uint32_t n = 0;
        while (n < count && silent(samples[count - 1 - n]))
            ++n;
        return n;
    }
};

} // namespace fernwick
