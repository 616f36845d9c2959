#include "impulses/channel_reduction.h"

namespace fernwick::impulses {

void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono) {
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = interleaved[i];
        return;
    }
    // Summed in double, so the mean is rounded to float once.
    for (std::size_t i = 0; i < frames; ++i)
        mono[i] = static_cast<float>(0.5 * (static_cast<double>(interleaved[2 * i]) + interleaved[2 * i + 1]));
}

} // namespace fernwick::impulses
