#pragma once

// What the corpus tests measure a signal's loudness by, and how they sum it
// up over the corpus. Needs libebur128 (Debian's libebur128-dev).

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace fernwick::test {

// EBU R128 integrated loudness of a mono signal, in LUFS: gated, so that the
// silence a fade ends in and the pauses between notes do not count. NaN when
// nothing could be measured.
template <typename Sample>
double integratedLoudness(const std::vector<Sample>& samples, int rate) {
    ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    if (state == nullptr)
        return NAN;
    double loudness = NAN;
    int added = EBUR128_SUCCESS;
    if constexpr (sizeof(Sample) == sizeof(float))
        added = ebur128_add_frames_float(state, samples.data(), samples.size());
    else
        added = ebur128_add_frames_double(state, samples.data(), samples.size());
    if (added != EBUR128_SUCCESS || ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
        loudness = NAN;
    ebur128_destroy(&state);
    return loudness;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? NAN : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The value a fraction q of the way up the sorted values, 0 the lowest.
inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

} // namespace fernwick::test
