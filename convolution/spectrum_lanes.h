#pragma once

#include <cstddef>

#include <fftw3.h>

namespace fernwick::convolution {

// Spectra kept for multiplying, in groups of eight bins: eight real parts,
// then the same eight bins' imaginary parts. A complex multiply-accumulate
// over this layout is four multiplies and four adds on whole vectors, with
// no shuffles, which the compiler vectorises for SSE2, AVX or NEON alike;
// FFTW's interleaved output, which its real transforms produce twice as fast
// as a split one, is converted once per transform, not once per partition.
// A spectrum of a 2B-point real transform has B + 1 bins (DC and Nyquist
// included); the last group is padded with zeros.
inline constexpr std::size_t kLaneBins = 8;

inline constexpr std::size_t laneFloats(std::size_t bins) { return (bins + kLaneBins - 1) / kLaneBins * kLaneBins * 2; }

inline void toLanes(const fftwf_complex* spectrum, std::size_t bins, float* lanes) {
    const std::size_t floats = laneFloats(bins);
    for (std::size_t group = 0; group * 2 * kLaneBins < floats; ++group) {
        float* re = lanes + group * 2 * kLaneBins;
        float* im = re + kLaneBins;
        for (std::size_t lane = 0; lane < kLaneBins; ++lane) {
            const std::size_t bin = group * kLaneBins + lane;
            re[lane] = bin < bins ? spectrum[bin][0] : 0.0f;
            im[lane] = bin < bins ? spectrum[bin][1] : 0.0f;
        }
    }
}

inline void fromLanes(const float* lanes, std::size_t bins, fftwf_complex* spectrum) {
    for (std::size_t bin = 0; bin < bins; ++bin) {
        const float* re = lanes + bin / kLaneBins * 2 * kLaneBins;
        spectrum[bin][0] = re[bin % kLaneBins];
        spectrum[bin][1] = re[kLaneBins + bin % kLaneBins];
    }
}

// sum = x * h, bin by bin, over `floats` floats of lanes.
inline void multiplyLanes(const float* __restrict x, const float* __restrict h, float* __restrict sum,
                          std::size_t floats) {
    for (std::size_t group = 0; group < floats; group += 2 * kLaneBins) {
        for (std::size_t lane = 0; lane < kLaneBins; ++lane) {
            const float xr = x[group + lane], xi = x[group + kLaneBins + lane];
            const float hr = h[group + lane], hi = h[group + kLaneBins + lane];
            sum[group + lane] = xr * hr - xi * hi;
            sum[group + kLaneBins + lane] = xr * hi + xi * hr;
        }
    }
}

// sum += x * h, bin by bin.
inline void multiplyAddLanes(const float* __restrict x, const float* __restrict h, float* __restrict sum,
                             std::size_t floats) {
    for (std::size_t group = 0; group < floats; group += 2 * kLaneBins) {
        for (std::size_t lane = 0; lane < kLaneBins; ++lane) {
            const float xr = x[group + lane], xi = x[group + kLaneBins + lane];
            const float hr = h[group + lane], hi = h[group + kLaneBins + lane];
            sum[group + lane] += xr * hr - xi * hi;
            sum[group + kLaneBins + lane] += xr * hi + xi * hr;
        }
    }
}

} // namespace fernwick::convolution
