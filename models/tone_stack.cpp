#include "models/tone_stack.h"

#include <cmath>

namespace fernwick {

namespace {

// Keeps a digital pole inside the unit circle whatever rounding does to it.
double clampPole(double z) {
    constexpr double kLimit = 0.99999;
    if (z < -kLimit)
        return -kLimit;
    if (z > kLimit)
        return kLimit;
    return z;
}

} // namespace

RealPole findRealPole(const AnalogCoefficients& analog) {
    const double den1 = analog.den1;
    const double den2 = analog.den2;
    const double den3 = analog.den3;
    const double twoDen2 = 2.0 * den2;
    RealPole pole;
    double x = 0.0;
    while (pole.steps < 60) {
        const double p = den3 * x;
        const double value = std::fma(std::fma(p + den2, x, den1), x, 1.0);
        const double slope = std::fma(std::fma(3.0, p, twoDen2), x, den1);
        const double step = value / slope;
        x -= step;
        ++pole.steps;
        if (std::fabs(step) <= 1e-13 * std::fabs(x))
            break;
    }
    pole.root = x;
    return pole;
}

void ToneStack::update() {
    const AnalogCoefficients analog = computeAnalog(components, treblePosition, midPosition, bassPosition);
    const double x = findRealPole(analog).root;
    // s = c (1 - z^-1) / (1 + z^-1) maps an analog pole r to (c + r) / (c - r).
    const double c = 2.0 * sampleRate;

    // s / (s - x): the zero at DC with the lowest pole.
    const double k = 1.0 / (c - x);
    const float first0 = static_cast<float>(c * k);
    firstSection.setTargets({first0, -first0, 0.0f, static_cast<float>((-x - c) * k), 0.0f});

    // Q(s) = c2 s^2 + c1 s + c0 = P(s) / (s - x), deflated from the constant
    // term up: no division by den3, so it holds where den3 is 0 as well, and
    // c2 comes out as den3 up to rounding.
    const double w = 1.0 / x;
    const double c0 = -w;
    const double c1 = (c0 - analog.den1) * w;
    const double c2 = (c1 - analog.den2) * w;

    // Q's roots are r1 = q / c2 and r2 = c0 / q; their bilinear images are
    // written so that they stay finite when c2 vanishes (second order).
    const double disc = std::fma(c1, c1, -((4.0 * c0) * c2));
    const double q = disc < 0.0 ? -0.5 * c1 : -0.5 * (c1 + std::sqrt(disc));
    const double z1 = clampPole(std::fma(c2, c, q) / std::fma(c2, c, -q));
    const double z2 = clampPole(std::fma(c, q, c0) / std::fma(c, q, -c0));

    // (num1 + num2 s + num3 s^2) / Q(s): the numerator over Q at s = c, the
    // denominator from the (possibly clamped) poles.
    const double k2 = 1.0 / (c * std::fma(c2, c, c1) + c0);
    const double e = (c * c) * analog.num3;
    BiquadCoefficients second;
    second.b0 = static_cast<float>((analog.num1 + std::fma(c, analog.num2, e)) * k2);
    second.b1 = static_cast<float>(2.0 * (analog.num1 - e) * k2);
    second.b2 = static_cast<float>(std::fma(-c, analog.num2, analog.num1 + e) * k2);
    second.a1 = -static_cast<float>(z1 + z2);
    second.a2 = static_cast<float>(z1 * z2);
    secondSection.setTargets(second);
}

} // namespace fernwick
