#pragma once

#include <cstddef>
#include <cstdint>

#include "convolution/aligned_floats.h"
#include "convolution/impulse_filter.h"
#include "convolution/partition_layout.h"
#include "convolution/real_fft.h"

namespace fernwick::convolution {

// The longest block process takes in one call.
inline constexpr std::uint32_t kMaxBlock = 8192;

struct ConvolverSettings {
    // Length of the crossfade from one impulse to the next; the plug-in sets
    // 10 ms at the host's rate.
    std::uint32_t fadeFrames = 480;
    // The host's usual block length (LV2's nominal block length), 0 if not
    // known; it chooses the layout, never the result beyond rounding.
    std::uint32_t nominalBlock = 0;
};

// Zero-latency partitioned convolution of a mono signal with an impulse of
// up to maxImpulseLength taps: a direct head and FFT partitions growing
// along the impulse (see partition_layout.h), one frequency-domain delay line
// of input spectra per partition size, shared by every filter it plays.
//
// Threads: prepare, makeFilter and destroyFilter off the audio thread (the
// plug-in's instantiate and worker; makeFilter may run while the audio thread
// is in process); reset, exchange, fading, takeRetired and process on the
// audio thread, where they allocate nothing, lock nothing and make no system
// call.
//
// Changing the impulse: exchange starts a crossfade of fadeFrames from the
// filter playing to the new one (nullptr: silence), linear and equal in gain,
// since two cabinets' outputs from one input are strongly correlated and
// equal gains keep their sum at the level of either, where equal power would
// swell by up to 3 dB halfway. The new filter reads the same input spectra,
// so the whole of its tail is heard from the fade's first sample, and once
// the fade is over the output is exactly what a convolver that had played the
// new filter all along would give. While a fade runs, or while the filter it
// retired has not yet been taken, exchange refuses (returns false) and
// changes nothing: the caller keeps the filter and offers it again later
// (after a later process call); so it does for the filter already playing
// and one made for another layout. takeRetired hands back each filter that has
// gone out of use exactly once, for the worker to destroy.
class Convolver {
public:
    Convolver() = default;
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;
    ~Convolver();

    bool prepare(std::size_t maxImpulseLength, const ConvolverSettings& settings = {});
    ImpulseFilter* makeFilter(const float* impulse, std::size_t length) const;
    static void destroyFilter(ImpulseFilter* filter);

    bool exchange(ImpulseFilter* filter);
    bool fading() const { return fading_; }
    ImpulseFilter* takeRetired();
    void reset();
    void process(const float* input, float* output, std::uint32_t frames);

    const PartitionLayout& layout() const { return layout_; }

private:
    // One filter being played: its filter and the segment of output each
    // level computed last (the inverse transform's 2B points, of which the
    // second half is the output from the level's latest block edge on).
    struct Voice {
        ImpulseFilter* filter = nullptr;
        AlignedFloats segments[kMaxLevels];
        bool segmentLive[kMaxLevels] = {};
        bool headInSegment = false; // level 0's segment includes the head this block
    };

    void releaseAll();
    void processUpTo(const float* input, float* output, std::uint32_t frames);
    void writeHistory(const float* input, std::uint32_t frames);
    const float* historyWindow(std::uint64_t start) const;
    void pushSpectrum(std::uint32_t level, std::uint64_t windowStart);
    void blockEdge(std::uint64_t time, std::uint32_t framesLeft);
    void computeSegment(Voice& voice, std::uint32_t level, bool withHead);
    void renderVoice(Voice& voice, std::uint64_t time, std::uint32_t frames, float* out);
    void headDirect(const ImpulseFilter& filter, std::uint64_t time, std::uint32_t frames, float* out) const;
    void headByTransform(const ImpulseFilter& filter, std::uint64_t time, std::uint32_t frames, float* out);
    bool wantsHeadByTransform(const Voice& voice) const;

    PartitionLayout layout_;
    bool prepared_ = false;
    std::size_t maxLength_ = 0;
    RealFft transforms_[kMaxLevels];

    // Input history, mirrored: sample t at t mod R and again R further on,
    // so that any window of up to R samples reads straight through.
    AlignedFloats history_;
    std::uint64_t historyMask_ = 0;

    // Per level, a ring of the input spectra the partitions multiply.
    AlignedFloats delayLine_[kMaxLevels];
    std::uint32_t newest_[kMaxLevels] = {};
    bool headSpectrumEarly_ = false; // level 0 holds the spectrum of the block now playing

    Voice voices_[2];
    std::uint32_t playing_ = 0; // index of the voice heard (the outgoing one while fading)

    AlignedFloats spectrumScratch_; // interleaved complex, largest size + 1 bins
    AlignedFloats sumScratch_;      // lanes
    AlignedFloats voiceScratch_;    // two voices' output for one head block
    double* headSums_ = nullptr;    // a long head's sums, one head block
    AlignedFloats headWindow_;      // a head off the grid: 2 heads of input, of output, its lanes

    std::uint64_t now_ = 0; // samples processed since reset
    std::uint32_t fadeFrames_ = 480;
    std::uint32_t fadeDone_ = 0;
    bool fading_ = false;
    ImpulseFilter* retired_ = nullptr;
};

} // namespace fernwick::convolution
