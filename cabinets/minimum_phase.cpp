#include "cabinets/minimum_phase.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include <fftw3.h>

namespace fernwick::cabinets {

namespace {

// FFTW's planner keeps global state, shared with every other user of the
// library in the host's process (other plug-ins among them); planning at
// once from two threads corrupts it. Its own lock, installed once before the
// first plan, covers every caller in the process. The first caller installs
// it while any other waits (0: not yet, 1: being installed, 2: installed);
// compiler atomics rather than pthread_once, which glibc 2.34 versioned anew.
int plannerLockState = 0;
void installPlannerLock() {
    int expected = 0;
    if (__atomic_compare_exchange_n(&plannerLockState, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        fftw_make_planner_thread_safe();
        __atomic_store_n(&plannerLockState, 2, __ATOMIC_RELEASE);
        return;
    }
    while (__atomic_load_n(&plannerLockState, __ATOMIC_ACQUIRE) != 2) {
    }
}

// ln x as log10 x · ln 10: glibc 2.29 versioned log anew, and the plug-in
// binds nothing newer than its 2.17 baseline; the cepstrum does not see the
// last bit's difference.
double naturalLog(double x) { return std::log10(x) * std::numbers::ln10; }

// Aligned for FFTW's vector code; null when memory could not be had.
void* allocateAligned(std::size_t bytes) {
    constexpr std::size_t kAlignment = 64;
    return std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment);
}

} // namespace

MinimumPhase::MinimumPhase(std::size_t transformSize) : size_(transformSize) {
    if (size_ < 4 || (size_ & (size_ - 1)) != 0)
        return;
    const std::size_t bins = size_ / 2 + 1;
    magnitude_ = static_cast<double*>(allocateAligned(bins * sizeof(double)));
    time_ = static_cast<double*>(allocateAligned(size_ * sizeof(double)));
    spectrum_ = allocateAligned(bins * sizeof(fftw_complex));
    if (magnitude_ == nullptr || time_ == nullptr || spectrum_ == nullptr)
        return;
    installPlannerLock();
    const int n = static_cast<int>(size_);
    fftw_complex* spectrum = static_cast<fftw_complex*>(spectrum_);
    // FFTW_ESTIMATE plans without running transforms on the arrays.
    toTime_ = fftw_plan_dft_c2r_1d(n, spectrum, time_, FFTW_ESTIMATE);
    toSpectrum_ = fftw_plan_dft_r2c_1d(n, time_, spectrum, FFTW_ESTIMATE);
    ready_ = toTime_ != nullptr && toSpectrum_ != nullptr;
}

MinimumPhase::~MinimumPhase() {
    if (toTime_ != nullptr)
        fftw_destroy_plan(static_cast<fftw_plan>(toTime_));
    if (toSpectrum_ != nullptr)
        fftw_destroy_plan(static_cast<fftw_plan>(toSpectrum_));
    std::free(spectrum_);
    std::free(time_);
    std::free(magnitude_);
}

bool MinimumPhase::transform() {
    const std::size_t bins = size_ / 2 + 1;
    const std::size_t half = size_ / 2;
    fftw_complex* spectrum = static_cast<fftw_complex*>(spectrum_);
    double largest = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        if (!std::isfinite(magnitude_[k]))
            return false;
        largest = std::fmax(largest, std::fabs(magnitude_[k]));
    }
    if (!(largest > 0.0))
        return false;
    const double floor = 1e-12 * largest;
    for (std::size_t k = 0; k < bins; ++k) {
        spectrum[k][0] = naturalLog(std::fmax(std::fabs(magnitude_[k]), floor));
        spectrum[k][1] = 0.0;
    }
    // The real cepstrum, times N (FFTW's transforms are unnormalised).
    fftw_execute(static_cast<fftw_plan>(toTime_));
    // Folded onto n ≥ 0, the 1/N of the inverse applied.
    const double scale = 1.0 / static_cast<double>(size_);
    time_[0] *= scale;
    for (std::size_t n = 1; n < half; ++n)
        time_[n] *= 2.0 * scale;
    time_[half] *= scale;
    for (std::size_t n = half + 1; n < size_; ++n)
        time_[n] = 0.0;
    fftw_execute(static_cast<fftw_plan>(toSpectrum_));
    for (std::size_t k = 0; k < bins; ++k) {
        const double level = std::exp(spectrum[k][0]);
        const double phase = spectrum[k][1];
        spectrum[k][0] = level * std::cos(phase);
        spectrum[k][1] = level * std::sin(phase);
    }
    fftw_execute(static_cast<fftw_plan>(toTime_));
    for (std::size_t n = 0; n < size_; ++n)
        time_[n] *= scale;
    return true;
}

} // namespace fernwick::cabinets
