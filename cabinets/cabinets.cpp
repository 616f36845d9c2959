#include "cabinets/cabinets.h"

#include <cmath>
#include <numbers>

#include "cabinets/cabinet_designs.h"
#include "cabinets/cabinet_model.h"
#include "cabinets/minimum_phase.h"

namespace fernwick::cabinets {

namespace {

// How long an impulse holds each cabinet. The slowest decay is the low end:
// the microphone's low corner with the cones' resonance in the box, time
// constants of a few milliseconds (2Q / ω0: 3.8 ms for the capsule's 70 Hz
// at Q 0.55), which fall below -80 dB of the peak within about 23 ms and
// below -100 dB within about 35 ms. 60 ms holds that with room for the fade.
constexpr double kImpulseSeconds = 0.060;
// The last quarter of the impulse fades out on a half cosine, so that the
// impulse ends at 0 without a step, and what is left of the decay there is
// far below hearing.
constexpr double kFadeFraction = 0.25;
// The cepstrum wraps round the transform. The cones' suspension and the
// capsule leave a zero of third order or so at DC, a log singularity whose
// cepstrum decays only as 1/n: over 0.65 s its wrapped part changes the
// response by no more than about 0.15 dB, and that at the bottom, at 40 Hz.
constexpr double kCepstrumSeconds = 0.65;

std::size_t transformSize(double sampleRate) {
    std::size_t size = 4;
    while (static_cast<double>(size) < kCepstrumSeconds * sampleRate)
        size *= 2;
    return size;
}

} // namespace

const char* cabinetName(Cabinet cabinet) {
    const CabinetDesign* design = cabinetDesign(cabinet);
    return design != nullptr ? design->name : nullptr;
}

std::size_t impulseLength(double sampleRate) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e6))
        return 0;
    return static_cast<std::size_t>(std::ceil(kImpulseSeconds * sampleRate));
}

std::size_t renderImpulse(Cabinet cabinet, double sampleRate, float* out) {
    const CabinetDesign* design = cabinetDesign(cabinet);
    const std::size_t length = impulseLength(sampleRate);
    if (design == nullptr || length == 0 || out == nullptr)
        return 0;
    MinimumPhase minimumPhase(transformSize(sampleRate));
    if (!minimumPhase.ready())
        return 0;
    // Sampled at every bin up to the host's Nyquist frequency, whatever it
    // is: the model keeps falling above its audible range, so nothing folds.
    const CabinetModel model = cabinetModel(*design);
    const std::size_t size = minimumPhase.transformSize();
    double* magnitude = minimumPhase.magnitude();
    for (std::size_t k = 0; k <= size / 2; ++k)
        magnitude[k] = cabinetMagnitude(model, static_cast<double>(k) * sampleRate / static_cast<double>(size));
    if (!minimumPhase.transform())
        return 0;
    const double* impulse = minimumPhase.impulse();
    const std::size_t fadeStart = length - static_cast<std::size_t>(kFadeFraction * static_cast<double>(length));
    const double fadeLength = static_cast<double>(length - fadeStart);
    for (std::size_t n = 0; n < length; ++n) {
        double gain = 1.0;
        if (n >= fadeStart)
            gain = 0.5 + 0.5 * std::cos(std::numbers::pi * (static_cast<double>(n - fadeStart) + 1.0) / fadeLength);
        out[n] = static_cast<float>(impulse[n] * gain);
    }
    return length;
}

double modelMagnitude(Cabinet cabinet, double frequency) {
    const CabinetDesign* design = cabinetDesign(cabinet);
    if (design == nullptr)
        return 0.0;
    return cabinetMagnitude(cabinetModel(*design), frequency);
}

} // namespace fernwick::cabinets
