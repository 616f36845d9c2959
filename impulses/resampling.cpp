#include "impulses/resampling.h"

#include <samplerate.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <utility>

namespace fernwick::impulses {
namespace {

constexpr const char* kNoMemory = "not enough memory to convert its rate";

} // namespace

Resampled resampleImpulse(const float* mono, std::size_t frames, double fromRate, double toRate, std::size_t longest,
                          Impulse& out) {
    const double ratio = toRate / fromRate;
    if (src_is_valid_ratio(ratio) == 0)
        return {false, "the ratio of the two rates is beyond what the converter takes"};
    // The lead-in is counted at the lower rate; at the file's rate it is
    // this many samples.
    const std::size_t leadIn =
        ratio >= 1.0 ? kLeadInSamples : static_cast<std::size_t>(std::ceil(kLeadInSamples / ratio));
    const std::size_t inputFrames = leadIn + frames;
    // libsamplerate gives about inputFrames * ratio frames; room for a few
    // more than that, in case it rounds up.
    const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(inputFrames) * ratio)) + 4;

    float* input = new (std::nothrow) float[inputFrames]();
    if (input == nullptr)
        return {false, kNoMemory};
    std::copy(mono, mono + frames, input + leadIn);
    float* output = new (std::nothrow) float[room];
    if (output == nullptr) {
        delete[] input;
        return {false, kNoMemory};
    }

    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = static_cast<long>(inputFrames);
    data.data_out = output;
    data.output_frames = static_cast<long>(room);
    data.src_ratio = ratio;
    data.end_of_input = 1;
    // libsamplerate's error numbers are its own affair; an allocator that
    // fails sets errno.
    errno = 0;
    const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    delete[] input;
    if (error != 0) {
        delete[] output;
        return {false, errno == ENOMEM ? kNoMemory : src_strerror(error)};
    }

    const std::size_t kept = std::min(static_cast<std::size_t>(data.output_frames_gen), longest);
    Impulse converted;
    if (!converted.allocate(kept, toRate)) {
        delete[] output;
        return {false, kNoMemory};
    }
    const float scale = static_cast<float>(fromRate / toRate);
    for (std::size_t i = 0; i < kept; ++i)
        converted.samples[i] = output[i] * scale;
    delete[] output;
    out = std::move(converted);
    return {true, ""};
}

} // namespace fernwick::impulses
