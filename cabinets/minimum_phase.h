#pragma once

#include <cstddef>

namespace fernwick::cabinets {

// The minimum-phase impulse response of a magnitude response, by the real
// cepstrum. A causal filter whose zeros and poles all lie inside the unit
// circle is the one of all filters with that magnitude whose energy comes
// earliest; its log spectrum ln|H| + j arg H is then the transform of a
// causal sequence, so the phase follows from the log magnitude alone:
//
//   c = IDFT(ln |H|)            the real cepstrum, even in n
//   ĉ[0] = c[0], ĉ[n] = 2 c[n] for 0 < n < N/2, ĉ[N/2] = c[N/2], 0 beyond
//   h = IDFT(exp(DFT(ĉ)))
//
// The cepstrum is sampled, so it wraps round N: N must be several times the
// longest decay the response holds (the renderer takes more than 5 times
// the impulse it keeps). The log needs a floor; magnitudes below 10^-12 of
// the largest (-240 dB) are taken as that.
//
// Transforms by FFTW3 in double. Not real time: construction allocates (and
// reports failure through ready()), planning takes the FFTW planner, which
// this makes safe across threads once for the whole process.
class MinimumPhase {
public:
    // N, a power of two for FFTW's fastest plans; at least 4.
    explicit MinimumPhase(std::size_t transformSize);
    ~MinimumPhase();
    MinimumPhase(const MinimumPhase&) = delete;
    MinimumPhase& operator=(const MinimumPhase&) = delete;

    // False when memory or a plan could not be had; nothing else may be called then.
    bool ready() const { return ready_; }
    std::size_t transformSize() const { return size_; }

    // N/2 + 1 magnitudes to fill, bin k at k/N of the sample rate, from DC to
    // Nyquist.
    double* magnitude() { return magnitude_; }

    // The minimum-phase impulse response of the magnitudes filled in, N
    // samples; false when every magnitude is 0 or one is not finite. Reads
    // magnitude(), leaves it as it was.
    bool transform();
    const double* impulse() const { return time_; }

private:
    std::size_t size_ = 0;
    double* magnitude_ = nullptr;
    double* time_ = nullptr;
    void* spectrum_ = nullptr;   // fftw_complex[N/2 + 1]
    void* toTime_ = nullptr;     // fftw_plan, complex to real
    void* toSpectrum_ = nullptr; // fftw_plan, real to complex
    bool ready_ = false;
};

} // namespace fernwick::cabinets
