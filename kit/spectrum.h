// The spectrum of a real signal, in double precision, for measuring what the
// plug-in does to harmonics and aliases: the transform's bins 0 to N/2 for a
// signal of N samples, N a power of two. Plain and deterministic, fast enough
// for windows of a few tens of thousands of samples.

#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace fernwick::kit {

// X[k] for k = 0 .. N/2 of the discrete Fourier transform of a real signal of
// N samples, N a power of two (radix-2 decimation in time, in double).
inline std::vector<std::complex<double>> fourierTransform(const std::vector<double>& signal) {
    const std::size_t n = signal.size();
    std::vector<std::complex<double>> x(signal.begin(), signal.end());
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // Each twiddle factor once per stage, for all the butterflies that use it.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t k = 0; k < length / 2; ++k) {
            const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
            for (std::size_t begin = 0; begin < n; begin += length) {
                const std::complex<double> even = x[begin + k];
                const std::complex<double> odd = x[begin + k + length / 2] * twiddle;
                x[begin + k] = even + odd;
                x[begin + k + length / 2] = even - odd;
            }
        }
    }
    x.resize(n / 2 + 1);
    return x;
}

// |X[k]|² for k = 0 .. N/2, as above.
inline std::vector<double> powerSpectrum(const std::vector<double>& signal) {
    const std::vector<std::complex<double>> transform = fourierTransform(signal);
    std::vector<double> power(transform.size());
    for (std::size_t k = 0; k < transform.size(); ++k)
        power[k] = std::norm(transform[k]);
    return power;
}

} // namespace fernwick::kit
