#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "numerics/lanes.h"

namespace fernwick {

// Two ways to x / d with the bits of the division, for a divisor known ahead
// of the values it divides (a per-rate constant, formed when a stage is
// built): where the division's latency, or its queue on an unpipelined
// divider, costs more than a few fused multiply-adds. Each comes with the
// argument that it is exact and the build-time test of its conditions.

// The quotient x / d, correctly rounded, for a divisor d fixed at build, by
// multiplication with its reciprocal in two parts, y = RN(1 / d) and its low
// part yLow (reciprocalLow), both formed at build, and one correction:
//   q0 = fma(x, y, x yLow),  r = fma(-q0, d, x),  q = fma(r, y, q0).
// Why it is x / d to the bit. Let z = x / d. The remainder 1 - d y of a
// correctly rounded reciprocal is a double, so yLow is (1/d - y) rounded
// once: y + yLow is 1 / d to within 2^-106 / d. With x yLow rounded once
// (|yLow| <= 2^-53 / d), x y + x yLow lies within 2^-105 |z| of z, and q0,
// rounded once more, within half an ulp of z and that hair: within one ulp.
// For such a q0 the remainder x - q0 d is a double (Markstein), so r is
// exact, and Markstein's theorem (y within half an ulp of 1 / d, q0 within
// one ulp of z) gives q = RN(z). Three dependent operations follow the
// product x yLow, against four for a correction of q0 = x y, which may lie
// 1.5 ulps from z and needs a second one; the division's latency is longer
// still on the cores that take this form.
// The argument holds while every value stays normal (run flushes subnormals to
// zero, operands and results alike) and finite. With d and y in
// [2^-60, 2^60] (reciprocalLeastFor, at build) and 2^-900 <= |x| <= 2^900:
// every quotient lies in [2^-961, 2^961]; each exact product q0 d inside an
// fma is about x; a non-zero remainder is at least 2^-106 |x| / 4 >=
// 2^-1008 and at most 2^-50 |x|; and were x yLow flushed, it would leave
// out less than 2^-1022 <= 2^-61 |z|, and a flushed yLow less than
// 2^-1022 |x| <= 2^-962 |z|: far within the half ulp the argument spares.
// Any other x, zero among them (q would lose the sign of -0), infinities and
// NaN, takes the division, which is then what a caller without the
// reciprocal did; the compare is almost always true, so it predicts well.
inline constexpr double kReciprocalLeast = 0x1p-900; // |x| below: the division
inline constexpr double kReciprocalMost = 0x1p900;   // |x| above: the division

// The least |x| a stage's quotients take by reciprocal: kReciprocalLeast
// when each of its divisors lies in [2^-60, 2^60] (NaN does not), where the
// argument above holds; otherwise infinity, and every quotient divides.
inline double reciprocalLeastFor(std::initializer_list<double> divisors) {
    for (const double d : divisors) {
        if (!(d >= 0x1p-60 && d <= 0x1p60)) {
            return std::numeric_limits<double>::infinity();
        }
    }
    return kReciprocalLeast;
}

// x / d to the bit, y = 1 / d, yLow its low part, least from
// reciprocalLeastFor.
inline double quotientByReciprocal(double x, double d, double y, double yLow, double least) {
    const double magnitude = std::fabs(x);
    if (magnitude >= least && magnitude <= kReciprocalMost) [[likely]] {
        const double q0 = std::fma(x, y, x * yLow);
        return std::fma(std::fma(-q0, d, x), y, q0);
    }
    return x / d;
}

// The low part of 1 / d beside y = RN(1 / d): the remainder 1 - d y, exact
// for a correctly rounded reciprocal, over d.
inline double reciprocalLow(double d, double y) { return std::fma(-d, y, 1.0) / d; }

// The quotient x / d, correctly rounded, for a divisor d = D 2^s whose odd
// part D has fewer than 41 bits, as a table's grid spacing has (20 V / 2048
// is 5 x 2^-9), by its reciprocal in two parts and no correction:
//   q = fma(x, y, x yLow).
// Why it is x / d to the bit. Let z = x / d and m = (2Q + 1) 2^t a midpoint
// between two doubles (2Q + 1 of 54 bits, their spacing 2^(t+1)). For z
// within a spacing of m, x = X 2^a (|X| < 2^53) with a >= t + s, so x - m d
// is a multiple of 2^(t+s), and not 0: for a > t + s, X 2^(a-t-s) is even
// and (2Q + 1) D odd; for a = t + s, |X| < 2^53 < (2Q + 1) D. So z lies at
// least 2^t / D, a (2D)-th of the spacing, above 2^-41 of it, from every
// midpoint. The value
// the fma rounds, x y + RN(x yLow), lies within 2^-105 |z| < 2^-52 of the
// spacing from z (as for quotientByReciprocal): on the same side of every
// midpoint, so it rounds as z does.
// It holds while every value stays normal: with d in [2^-60, 2^60], yLow 0
// (d a power of two) or at least 2^-120 in magnitude (shortDivisorServes
// checks both at build), and 2^-900 <= |x| <= 2^900, x yLow is normal or
// an exact 0, and so is q. A grid position taken so is used only where the
// estimate x y, or q itself, is at least 1 (|x| is then about the spacing
// or more); the caller leaves smaller values, and every value of a spacing
// not served, to a division. On one lane or two.
template <typename V>
V quotientByShortDivisor(V x, V y, V yLow) {
    return Lanes<V>::fma(x, y, x * yLow);
}

// D of a finite, non-zero d = D 2^s with D odd: its significand without the
// trailing zeros.
inline std::uint64_t oddPart(double d) {
    int exponent = 0;
    const auto significand = static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(d), &exponent), 53));
    return significand >> std::countr_zero(significand);
}

// Whether quotientByShortDivisor gives x / d for d, y = 1 / d and yLow its
// low part, by the argument above, for 2^-900 <= |x| <= 2^900.
inline bool shortDivisorServes(double d, double yLow) {
    if (!(d >= 0x1p-60 && d <= 0x1p60) || !(yLow == 0.0 || std::fabs(yLow) >= 0x1p-120))
        return false;
    return oddPart(d) < (std::uint64_t{1} << 40);
}

} // namespace fernwick
