#include "impulses/loudness_weighting.h"

#include <numbers>

namespace fernwick::impulses {
namespace {

// (n2 s² + n1 s + n0) / (d2 s² + d1 s + d0), s in radians per second.
struct AnalogSection {
    double n2, n1, n0, d2, d1, d0;
};

// The bilinear transform s = 2 fs (1 - z^-1) / (1 + z^-1), without
// prewarping: every section is analog by construction, and the standard's
// are recovered by the same mapping (below) that is undone here.
WeightingSection bilinear(const AnalogSection& analog, double sampleRate) {
    const double k = 2.0 * sampleRate;
    const double k2 = k * k;
    const double norm = analog.d2 * k2 + analog.d1 * k + analog.d0;
    WeightingSection section;
    section.b0 = (analog.n2 * k2 + analog.n1 * k + analog.n0) / norm;
    section.b1 = 2.0 * (analog.n0 - analog.n2 * k2) / norm;
    section.b2 = (analog.n2 * k2 - analog.n1 * k + analog.n0) / norm;
    section.a1 = 2.0 * (analog.d0 - analog.d2 * k2) / norm;
    section.a2 = (analog.d2 * k2 - analog.d1 * k + analog.d0) / norm;
    return section;
}

// The analog section whose bilinear transform at `rate` has the digital
// coefficients b and a (a0 = 1): z = (1 + s/2fs) / (1 - s/2fs) substituted
// and both sides multiplied by (1 + s/2fs)², in powers of p = s / 2fs.
AnalogSection undoBilinear(const double (&b)[3], const double (&a)[3], double rate) {
    const double p = 1.0 / (2.0 * rate);
    return {(b[0] - b[1] + b[2]) * p * p, 2.0 * (b[0] - b[2]) * p, b[0] + b[1] + b[2],
            (a[0] - a[1] + a[2]) * p * p, 2.0 * (a[0] - a[2]) * p, a[0] + a[1] + a[2]};
}

// ITU-R BS.1770-4, tables 1 and 2: the K-weighting's two stages at 48 kHz.
constexpr double kStandardRate = 48000.0;
constexpr double kHeadShelfB[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
constexpr double kHeadShelfA[3] = {1.0, -1.69065929318241, 0.73248077421585};
constexpr double kHighPassB[3] = {1.0, -2.0, 1.0};
constexpr double kHighPassA[3] = {1.0, -1.99004745483398, 0.99007225036621};

// The guitar: a 4th-order Butterworth high-pass at 110 Hz, its two pole
// pairs at Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)); the integrator
// 1/s shares the second pair's section, which becomes w s / (s² + w s / Q +
// w²): rising below the corner, falling as 1/f above it.
constexpr double kGuitarLowestHz = 110.0;
constexpr double kButterworthQ1 = 0.54119610014619698;
constexpr double kButterworthQ2 = 1.3065629648763766;
// The top: a 2nd-order Butterworth low-pass at 10 kHz.
constexpr double kGuitarHighestHz = 10000.0;
constexpr double kButterworthQ = 0.70710678118654752;

} // namespace

LoudnessWeighting designLoudnessWeighting(double sampleRate) {
    const double w = 2.0 * std::numbers::pi * kGuitarLowestHz;
    LoudnessWeighting weighting;
    weighting.sections[0] = bilinear(undoBilinear(kHeadShelfB, kHeadShelfA, kStandardRate), sampleRate);
    weighting.sections[1] = bilinear(undoBilinear(kHighPassB, kHighPassA, kStandardRate), sampleRate);
    weighting.sections[2] = bilinear({1.0, 0.0, 0.0, 1.0, w / kButterworthQ1, w * w}, sampleRate);
    weighting.sections[3] = bilinear({0.0, w, 0.0, 1.0, w / kButterworthQ2, w * w}, sampleRate);
    const double top = 2.0 * std::numbers::pi * kGuitarHighestHz;
    weighting.sections[4] = bilinear({0.0, 0.0, top * top, 1.0, top / kButterworthQ, top * top}, sampleRate);
    return weighting;
}

} // namespace fernwick::impulses
