#include "convolution/convolver.h"

#include <new>

#include "convolution/spectrum_lanes.h"
#include "convolution/work_costs.h"

namespace fernwick::convolution {
namespace {

// A head of fewer taps is applied directly even when a whole partition of
// input is at hand: a few multiply-adds per sample cost less than the
// inverse transform, and an impulse of a single tap (a plain gain, the
// identity among them) then passes the input through with one rounding at
// most, none for the identity.
constexpr std::uint32_t kDirectHeadTaps = 16;
// Heads up to this many taps are summed in single precision.
constexpr std::uint32_t kFloatHeadTaps = 128;

std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
    std::uint64_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

Convolver::~Convolver() {
    releaseAll();
    delete[] headSums_;
}

void Convolver::releaseAll() {
    for (Voice& voice : voices_) {
        destroyFilter(voice.filter);
        voice.filter = nullptr;
    }
    destroyFilter(retired_);
    retired_ = nullptr;
    fading_ = false;
    prepared_ = false;
}

bool Convolver::prepare(std::size_t maxImpulseLength, const ConvolverSettings& settings) {
    releaseAll();
    maxLength_ = maxImpulseLength;
    delete[] headSums_;
    headSums_ = nullptr;
    if (!choosePartitionLayout(maxImpulseLength, settings.nominalBlock, layout_))
        return false;
    fadeFrames_ = settings.fadeFrames > 0 ? settings.fadeFrames : 1;

    // The history reaches back to the oldest window a level transforms,
    // its start less its size, beyond the longest block written ahead.
    std::uint64_t reach = layout_.headSize();
    for (std::uint32_t k = 0; k < layout_.levelCount; ++k) {
        const PartitionLevel& level = layout_.levels[k];
        const std::uint64_t back = std::uint64_t{level.offset} + 2 * std::uint64_t{level.size};
        if (back > reach)
            reach = back;
        if (!transforms_[k].plan(2 * std::size_t{level.size}))
            return false;
        const std::size_t floats = laneFloats(level.size + 1);
        if (!delayLine_[k].allocate(std::size_t{level.partitions} * floats))
            return false;
        for (Voice& voice : voices_)
            if (!voice.segments[k].allocate(2 * std::size_t{level.size}))
                return false;
    }
    const std::uint64_t ring = powerOfTwoAtLeast(reach + kMaxBlock + 1);
    historyMask_ = ring - 1;
    const std::size_t largest = layout_.largestSize();
    if (!history_.allocate(2 * ring) || !spectrumScratch_.allocate(2 * (largest + 1)) ||
        !sumScratch_.allocate(laneFloats(largest + 1)) || !voiceScratch_.allocate(2 * layout_.headSize()) ||
        (headSums_ = new (std::nothrow) double[layout_.headSize()]) == nullptr ||
        !headWindow_.allocate(4 * std::size_t{layout_.headSize()} + laneFloats(layout_.headSize() + 1)))
        return false;
    prepared_ = true;
    reset();
    return true;
}

ImpulseFilter* Convolver::makeFilter(const float* impulse, std::size_t length) const {
    if (!prepared_ || length > maxLength_)
        return nullptr;
    return ImpulseFilter::build(layout_, transforms_, impulse, length);
}

void Convolver::destroyFilter(ImpulseFilter* filter) { delete filter; }

bool Convolver::exchange(ImpulseFilter* filter) {
    if (!prepared_ || fading_ || retired_ != nullptr)
        return false;
    if (filter != nullptr && (filter == voices_[playing_].filter || !(filter->layout == layout_)))
        return false;
    Voice& incoming = voices_[1 - playing_];
    incoming.filter = filter;
    incoming.headInSegment = false;
    for (std::uint32_t k = 0; k < layout_.levelCount; ++k) {
        incoming.segmentLive[k] = false;
        // Each level's segment now playing, from the input spectra as they
        // stood at its latest block edge (none has arrived since); a level
        // at its edge computes the next one in process.
        if (filter != nullptr && now_ % layout_.levels[k].size != 0)
            computeSegment(incoming, k, false);
    }
    fading_ = true;
    fadeDone_ = 0;
    return true;
}

ImpulseFilter* Convolver::takeRetired() {
    ImpulseFilter* filter = retired_;
    retired_ = nullptr;
    return filter;
}

void Convolver::reset() {
    if (!prepared_)
        return;
    // No history to fade across: the incoming filter plays at once.
    if (fading_) {
        retired_ = voices_[playing_].filter;
        voices_[playing_].filter = nullptr;
        playing_ = 1 - playing_;
        fading_ = false;
    }
    history_.clear();
    for (std::uint32_t k = 0; k < layout_.levelCount; ++k) {
        delayLine_[k].clear();
        newest_[k] = 0;
        for (Voice& voice : voices_)
            voice.segmentLive[k] = false;
    }
    for (Voice& voice : voices_)
        voice.headInSegment = false;
    headSpectrumEarly_ = false;
    now_ = 0;
}

void Convolver::process(const float* input, float* output, std::uint32_t frames) {
    if (!prepared_) {
        for (std::uint32_t i = 0; i < frames; ++i)
            output[i] = 0.0f;
        return;
    }
    while (frames > 0) {
        const std::uint32_t n = frames < kMaxBlock ? frames : kMaxBlock;
        processUpTo(input, output, n);
        input += n;
        output += n;
        frames -= n;
    }
}

void Convolver::writeHistory(const float* input, std::uint32_t frames) {
    float* ring = history_.data();
    const std::uint64_t size = historyMask_ + 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint64_t at = (now_ + i) & historyMask_;
        ring[at] = input[i];
        ring[at + size] = input[i];
    }
}

// Times before the first sample wrap around the ring, which holds zeros
// there after reset.
const float* Convolver::historyWindow(std::uint64_t start) const { return history_.data() + (start & historyMask_); }

void Convolver::pushSpectrum(std::uint32_t level, std::uint64_t windowStart) {
    const PartitionLevel& l = layout_.levels[level];
    newest_[level] = newest_[level] + 1 == l.partitions ? 0 : newest_[level] + 1;
    fftwf_complex* bins = reinterpret_cast<fftwf_complex*>(spectrumScratch_.data());
    transforms_[level].forward(historyWindow(windowStart), bins);
    toLanes(bins, l.size + 1, delayLine_[level].data() + std::size_t{newest_[level]} * laneFloats(l.size + 1));
}

bool Convolver::wantsHeadByTransform(const Voice& voice) const {
    return voice.filter != nullptr && voice.filter->headTaps >= kDirectHeadTaps;
}

// At a multiple of the head's size, before its sample is rendered: every
// level whose block ends here transforms its newest window (a level that
// starts at tap O with partitions of B takes the window of 2B samples ending
// O - B before now, the oldest its first partition reaches) and computes its
// next segment. Largest first, so the small levels' work lands last, nearest
// the samples that need it.
void Convolver::blockEdge(std::uint64_t time, std::uint32_t framesLeft) {
    const std::uint32_t head = layout_.headSize();
    if (time > 0) {
        for (std::uint32_t k = layout_.levelCount - 1; k >= 1; --k) {
            const PartitionLevel& level = layout_.levels[k];
            if (time % level.size != 0)
                continue;
            pushSpectrum(k, time - level.offset - level.size);
            for (Voice& voice : voices_)
                if (voice.filter != nullptr)
                    computeSegment(voice, k, false);
        }
        if (headSpectrumEarly_)
            headSpectrumEarly_ = false; // the block just ended was transformed when it began
        else
            pushSpectrum(0, time - 2 * head);
    }
    // With the whole of the coming block in this call, its own spectrum can
    // be taken now and the head applied by FFT with level 0's partitions.
    if (framesLeft >= head && (wantsHeadByTransform(voices_[0]) || wantsHeadByTransform(voices_[1]))) {
        pushSpectrum(0, time - head);
        headSpectrumEarly_ = true;
    }
    for (Voice& voice : voices_) {
        if (voice.filter == nullptr)
            continue;
        voice.headInSegment = headSpectrumEarly_ && wantsHeadByTransform(voice);
        computeSegment(voice, 0, voice.headInSegment);
    }
}

// The level's output from its latest block edge on: the sum over its kept
// partitions of partition j's spectrum times the input spectrum j blocks
// old, transformed back. Level 0's newest spectrum is the block now playing
// when it was taken early, else the block before; without the head its
// first partition is left to the direct path.
void Convolver::computeSegment(Voice& voice, std::uint32_t level, bool withHead) {
    const PartitionLevel& l = layout_.levels[level];
    const std::uint32_t kept = voice.filter->partitions[level];
    const std::uint32_t first = level == 0 && !withHead ? 1 : 0;
    voice.segmentLive[level] = false;
    if (kept <= first)
        return;
    const std::uint32_t ageOfFirst = level == 0 && !headSpectrumEarly_ ? 1 : 0;
    const std::size_t floats = laneFloats(l.size + 1);
    const float* spectra = voice.filter->spectra[level].data();
    const float* line = delayLine_[level].data();
    float* sum = sumScratch_.data();
    for (std::uint32_t j = first; j < kept; ++j) {
        const std::uint32_t age = j - ageOfFirst;
        const std::uint32_t slot = newest_[level] >= age ? newest_[level] - age : newest_[level] + l.partitions - age;
        const float* x = line + std::size_t{slot} * floats;
        const float* h = spectra + std::size_t{j} * floats;
        if (j == first)
            multiplyLanes(x, h, sum, floats);
        else
            multiplyAddLanes(x, h, sum, floats);
    }
    fftwf_complex* bins = reinterpret_cast<fftwf_complex*>(spectrumScratch_.data());
    fromLanes(sum, l.size + 1, bins);
    transforms_[level].inverse(bins, voice.segments[level].data());
    voice.segmentLive[level] = true;
}

// One voice's output for `frames` samples from `time`, all within one head
// block: the head (from level 0's segment, or directly from the input
// history), then each level's segment, smallest first.
void Convolver::renderVoice(Voice& voice, std::uint64_t time, std::uint32_t frames, float* out) {
    if (voice.filter == nullptr) {
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = 0.0f;
        return;
    }
    const std::uint32_t head = layout_.headSize();
    const std::uint32_t intoHead = static_cast<std::uint32_t>(time % head);
    const float* zeroth = voice.segments[0].data() + head + intoHead;
    if (voice.headInSegment) {
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = zeroth[i];
    } else {
        const ImpulseFilter& filter = *voice.filter;
        // A part of a head block that one call holds (its blocks end off the
        // grid): directly, or by a transform of its own window where that is
        // cheaper, as for a long head and a host whose blocks are large but
        // not aligned to the grid.
        const double direct = static_cast<double>(frames) * filter.headTaps * kHeadTapNs;
        const double transform = 2.0 * transformNs(2 * head) + (head + 1.0) * (kBinMultiplyAddNs + 2.0 * kPassPerBinNs);
        if (filter.headTaps >= kDirectHeadTaps && direct > transform)
            headByTransform(filter, time, frames, out);
        else
            headDirect(filter, time, frames, out);
        if (voice.segmentLive[0])
            for (std::uint32_t i = 0; i < frames; ++i)
                out[i] += zeroth[i];
    }
    for (std::uint32_t k = 1; k < layout_.levelCount; ++k) {
        if (!voice.segmentLive[k])
            continue;
        const std::uint32_t size = layout_.levels[k].size;
        const float* segment = voice.segments[k].data() + size + time % size;
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] += segment[i];
    }
}

void Convolver::headDirect(const ImpulseFilter& filter, std::uint64_t time, std::uint32_t frames, float* out) const {
    const std::uint32_t taps = filter.headTaps;
    const float* h = filter.head.data();
    // x[i] is the input at time + i - (taps - 1).
    const float* x = historyWindow(time - (taps - 1));
    if (taps > kFloatHeadTaps) {
        // A long head summed in single precision would round by more than a
        // millionth of the output; it comes this way only for the few frames
        // of a block off the grid.
        double* sum = headSums_;
        for (std::uint32_t i = 0; i < frames; ++i)
            sum[i] = double{h[0]} * x[i + taps - 1];
        for (std::uint32_t k = 1; k < taps; ++k) {
            const double tap = h[k];
            const float* xk = x + (taps - 1 - k);
            for (std::uint32_t i = 0; i < frames; ++i)
                sum[i] += tap * xk[i];
        }
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = static_cast<float>(sum[i]);
        return;
    }
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = h[0] * x[i + taps - 1];
    for (std::uint32_t k = 1; k < taps; ++k) {
        const float tap = h[k];
        const float* xk = x + (taps - 1 - k);
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] += tap * xk[i];
    }
}

// The head over the window of two heads ending with the last frame: the
// head's own spectrum (level 0's first partition) times the window's, whose
// second half, transformed back, is the head's output there.
void Convolver::headByTransform(const ImpulseFilter& filter, std::uint64_t time, std::uint32_t frames, float* out) {
    const std::uint32_t head = layout_.headSize();
    float* window = headWindow_.data();
    float* result = window + 2 * head;
    const float* x = historyWindow(time + frames - 2 * head);
    for (std::uint32_t i = 0; i < 2 * head; ++i)
        window[i] = x[i];
    fftwf_complex* bins = reinterpret_cast<fftwf_complex*>(spectrumScratch_.data());
    transforms_[0].forward(window, bins);
    float* lanes = result + 2 * head;
    toLanes(bins, head + 1, lanes);
    multiplyLanes(lanes, filter.spectra[0].data(), sumScratch_.data(), laneFloats(head + 1));
    fromLanes(sumScratch_.data(), head + 1, bins);
    transforms_[0].inverse(bins, result);
    const float* chunk = result + 2 * head - frames;
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = chunk[i];
}

void Convolver::processUpTo(const float* input, float* output, std::uint32_t frames) {
    // The input is in the history before any output is written: the host
    // may hand one buffer for both.
    writeHistory(input, frames);
    const std::uint32_t head = layout_.headSize();
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint64_t time = now_ + done;
        const std::uint32_t intoHead = static_cast<std::uint32_t>(time % head);
        if (intoHead == 0)
            blockEdge(time, frames - done);
        const std::uint32_t left = frames - done;
        const std::uint32_t n = head - intoHead < left ? head - intoHead : left;
        float* out = output + done;
        if (!fading_) {
            renderVoice(voices_[playing_], time, n, out);
        } else {
            float* outgoing = voiceScratch_.data();
            float* incoming = outgoing + head;
            renderVoice(voices_[playing_], time, n, outgoing);
            renderVoice(voices_[1 - playing_], time, n, incoming);
            for (std::uint32_t i = 0; i < n; ++i) {
                if (fadeDone_ < fadeFrames_) {
                    ++fadeDone_;
                    const float gain = static_cast<float>(fadeDone_) / static_cast<float>(fadeFrames_);
                    out[i] = outgoing[i] * (1.0f - gain) + incoming[i] * gain;
                } else {
                    out[i] = incoming[i];
                }
            }
            if (fadeDone_ == fadeFrames_) {
                Voice& old = voices_[playing_];
                retired_ = old.filter;
                old.filter = nullptr;
                for (bool& live : old.segmentLive)
                    live = false;
                playing_ = 1 - playing_;
                fading_ = false;
            }
        }
        done += n;
    }
    now_ += frames;
}

} // namespace fernwick::convolution
