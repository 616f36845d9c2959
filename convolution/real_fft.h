#pragma once

#include <cstddef>

#include <fftw3.h>

namespace fernwick::convolution {

// FFTW's real transforms of one size n, planned once and then run on any
// arrays aligned as FFTW's allocator aligns them (the new-array execute
// functions), from any thread at once: the audio thread and the worker share
// a convolver's plans. The forward transform keeps its input; the inverse one
// overwrites its spectrum and is unnormalised (a round trip scales by n).
//
// Planning goes through FFTW's planner, which is one per process and shared
// with every other plug-in the host has loaded; it is made thread-safe once,
// before the first plan, because hosts instantiate plug-ins from several
// threads. FFTW_ESTIMATE: it plans in microseconds and always picks the same
// algorithm, so every instance, and every run of the tests, computes the same
// bits. FFTW_MEASURE would save 10 % to 40 % of the largest transforms' time
// but costs 0.3 s to 1.3 s of timing per size at instantiate, and its choice,
// and so the output's rounding, would depend on the machine's load.
class RealFft {
public:
    RealFft() = default;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    ~RealFft();

    // Plans both directions for n points (a power of two). False if FFTW
    // could not allocate.
    bool plan(std::size_t n);
    std::size_t size() const { return size_; }

    // n reals in, n / 2 + 1 complex values out.
    void forward(const float* signal, fftwf_complex* spectrum) const {
        fftwf_execute_dft_r2c(forward_, const_cast<float*>(signal), spectrum);
    }
    // n / 2 + 1 complex values in (overwritten), n reals out.
    void inverse(fftwf_complex* spectrum, float* signal) const { fftwf_execute_dft_c2r(inverse_, spectrum, signal); }

private:
    void release();

    fftwf_plan forward_ = nullptr;
    fftwf_plan inverse_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace fernwick::convolution
