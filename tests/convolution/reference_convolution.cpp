/*
 * Sums small jobs directly and returns early; larger ones go through zero-padded real transforms,
 * with the spectral product and the result overwriting the signal's own buffers.
 */
#include "tests/convolution/reference_convolution.h"

#include <fftw3.h>

namespace fernwick::test {

std::vector<double> referenceConvolution(const std::vector<float>& signal, const std::vector<float>& impulse,
                                         std::size_t outputs) {
    std::vector<double> out(outputs, 0.0);
    const std::size_t taps = impulse.size();
    // 1,000 taps by 50,000 outputs still goes direct; an empty impulse does too, giving zeros.
    if (taps * outputs <= 50'000'000) {
        for (std::size_t n = 0; n < outputs; ++n) {
            double sum = 0.0;
            // Stopping at k == n keeps the unsigned n - k from wrapping.
            for (std::size_t k = 0; k < taps && k <= n; ++k)
                if (n - k < signal.size())
                    sum += static_cast<double>(impulse[k]) * static_cast<double>(signal[n - k]);
            out[n] = sum;
        }
        return out;
    }
    std::size_t points = 1;
    // Padding keeps circular wrap-around out of the result: 4 outputs and 3 taps need 7, so 8
    // points.
    while (points < outputs + taps)
        points *= 2;
    double* a = fftw_alloc_real(points);
    double* b = fftw_alloc_real(points);
    fftw_complex* sa = fftw_alloc_complex(points / 2 + 1);
    fftw_complex* sb = fftw_alloc_complex(points / 2 + 1);
    for (std::size_t i = 0; i < points; ++i) {
        a[i] = i < signal.size() && i < outputs ? signal[i] : 0.0;
        b[i] = i < taps ? impulse[i] : 0.0;
    }
    // FFTW_ESTIMATE leaves the arrays untouched while planning, so they can be filled beforehand.
    fftw_plan fa = fftw_plan_dft_r2c_1d(static_cast<int>(points), a, sa, FFTW_ESTIMATE);
    fftw_plan fb = fftw_plan_dft_r2c_1d(static_cast<int>(points), b, sb, FFTW_ESTIMATE);
    fftw_plan back = fftw_plan_dft_c2r_1d(static_cast<int>(points), sa, a, FFTW_ESTIMATE);
    fftw_execute(fa);
    fftw_execute(fb);
    // Real input has a conjugate-symmetric spectrum, so points / 2 + 1 bins suffice.
    for (std::size_t i = 0; i < points / 2 + 1; ++i) {
        const double re = sa[i][0] * sb[i][0] - sa[i][1] * sb[i][1];
        const double im = sa[i][0] * sb[i][1] + sa[i][1] * sb[i][0];
        sa[i][0] = re;
        sa[i][1] = im;
    }
    fftw_execute(back);
    // FFTW's inverse is unnormalised, hence the division.
    for (std::size_t n = 0; n < outputs; ++n)
        out[n] = a[n] / static_cast<double>(points);
    fftw_destroy_plan(fa);
    fftw_destroy_plan(fb);
    fftw_destroy_plan(back);
    fftw_free(a);
    fftw_free(b);
    fftw_free(sa);
    fftw_free(sb);
    return out;
}

} // namespace fernwick::test
