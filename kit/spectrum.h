// The spectrum of a real signal, in double precision, for measuring what the
// plug-in does to harmonics and aliases: the transform's bins 0 to N/2 for a
// signal of N samples, N a power of two. Plain and deterministic, fast enough
// for windows of a few tens of thousands of samples and for the hundreds of
// thousands of short windows the guitar corpus is measured in.

#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace fernwick::kit {

// The twiddle factors of a transform of N points, stage after stage: for the
// stage of butterflies `length` apart, e^(-2πik/length) for k below
// length/2. Made once per thread for the last N asked for, since the
// spectra of a long signal are taken window after window of one size.
inline const std::vector<std::complex<double>>& twiddleFactors(std::size_t n) {
    thread_local std::vector<std::complex<double>> table;
    thread_local std::size_t size = 0;
    if (size != n) {
        table.clear();
        for (std::size_t length = 2; length <= n; length <<= 1) {
            const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
            for (std::size_t k = 0; k < length / 2; ++k)
                table.push_back(std::polar(1.0, angle * static_cast<double>(k)));
        }
        size = n;
    }
    return table;
}

// X[k] for k = 0 .. N/2 of the discrete Fourier transform of a real signal of
// N samples, N a power of two (radix-2 decimation in time, in double). The
// butterflies multiply in real arithmetic, which gives the bits that complex
// multiplication gives for finite values without its library call for
// infinities.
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
    // A complex number is its real part then its imaginary part in memory.
    double* values = reinterpret_cast<double*>(x.data());
    const std::complex<double>* twiddle = twiddleFactors(n).data();
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        for (std::size_t begin = 0; begin < n; begin += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const double c = twiddle[k].real();
                const double s = twiddle[k].imag();
                double* even = values + 2 * (begin + k);
                double* odd = even + 2 * half;
                const double oddReal = odd[0] * c - odd[1] * s;
                const double oddImag = odd[0] * s + odd[1] * c;
                const double evenReal = even[0];
                const double evenImag = even[1];
                even[0] = evenReal + oddReal;
                even[1] = evenImag + oddImag;
                odd[0] = evenReal - oddReal;
                odd[1] = evenImag - oddImag;
            }
        }
        twiddle += half;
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
