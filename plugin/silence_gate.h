#pragma once

#include <cstdint>

namespace fernwick {

// Stops the engine while nothing is played: once input and output have both
// stayed silent for the timeout, blocks are copied through unprocessed until a
// sample that is not silent arrives.
//
// Until the gate's decision is built, it stays disabled: every range is handed
// to the engine.
struct SilenceGate {
    float sampleRate = 48000.0f;       // Hz
    float timeoutSeconds = 0.0f;       // s of silence at input and output before sleeping
    std::uint64_t thresholdSamples = 0; // the timeout in samples; 0 disables the gate
    std::uint64_t silentSamples = 0;   // current run of silence at both input and output
    bool sleeping = false;

    void setSampleRate(float rate) { sampleRate = rate; }
    void setTimeout(float seconds) { timeoutSeconds = seconds; }

    void reset() {
        silentSamples = 0;
        sleeping = false;
    }

    // Processes (or, asleep, copies) samples start .. start + count - 1 of input
    // into output; processRange(start, count) runs the engine over a range.
    template <typename ProcessRange>
    void processBlock(const float* input, float* output, std::uint32_t start, std::uint32_t count,
                      ProcessRange&& processRange) {
        (void)input;
        (void)output;
        processRange(start, count);
    }
};

} // namespace fernwick
