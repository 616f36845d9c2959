#include "convolution/real_fft.h"

#include <pthread.h>

namespace fernwick::convolution {
namespace {

pthread_once_t plannerGuard = PTHREAD_ONCE_INIT;

void makePlannerThreadSafe() { fftwf_make_planner_thread_safe(); }

} // namespace

RealFft::~RealFft() { release(); }

void RealFft::release() {
    if (forward_ != nullptr)
        fftwf_destroy_plan(forward_);
    if (inverse_ != nullptr)
        fftwf_destroy_plan(inverse_);
    forward_ = nullptr;
    inverse_ = nullptr;
    size_ = 0;
}

bool RealFft::plan(std::size_t n) {
    release();
    pthread_once(&plannerGuard, makePlannerThreadSafe);
    // Planned on arrays of its own, aligned as every array later handed to
    // the plans will be; FFTW_ESTIMATE does not touch them.
    float* signal = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    if (signal != nullptr && spectrum != nullptr) {
        const int points = static_cast<int>(n);
        forward_ = fftwf_plan_dft_r2c_1d(points, signal, spectrum, FFTW_ESTIMATE);
        inverse_ = fftwf_plan_dft_c2r_1d(points, spectrum, signal, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }
    fftwf_free(signal);
    fftwf_free(spectrum);
    if (forward_ == nullptr || inverse_ == nullptr) {
        release();
        return false;
    }
    size_ = n;
    return true;
}

} // namespace fernwick::convolution
