#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace fernwick {

// Two doubles in one vector register (NEON's on 64-bit Arm, SSE2's on
// x86-64), and the result of comparing two of them: all ones in a lane where
// the comparison holds, zero where it does not. Each arithmetic operator on a
// Double2 is the IEEE operation of the same name in each lane, rounded as a
// double's, so a value computed in a lane has the bits the same computation
// on doubles gives; no operation crosses lanes.
using Double2 = double __attribute__((vector_size(16)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));

// What code written once for a lane type needs beyond the operators, which
// both types share (a comparison, ?: on its result, && and || between
// results): the lanes one by one, a test of every lane, the conversions to
// and from a table index, the magnitude and the fused multiply-add.
// Lanes<double> is a plain double, one lane, its comparisons plain bools.
template <typename V>
struct Lanes;

template <>
struct Lanes<double> {
    static constexpr int kCount = 1;
    using Index = std::int64_t;

    static double at(double v, int) { return v; }
    static std::int64_t at(std::int64_t k, int) { return k; }
    static bool at(bool holds, int) { return holds; }
    static bool all(bool holds) { return holds; }
    // Only for a value that converts: the callers choose 0 for the others.
    static std::int64_t toIndex(double v) { return static_cast<std::int64_t>(v); }
    static double toValue(std::int64_t k) { return static_cast<double>(k); }
    static double magnitude(double v) { return std::fabs(v); }
    static double fma(double a, double b, double c) { return std::fma(a, b, c); }
    template <typename PerLane>
    static double make(const PerLane& lane) {
        return lane(0);
    }
};

template <>
struct Lanes<Double2> {
    static constexpr int kCount = 2;
    using Index = Mask2;

    // One lane of a Double2 or of a comparison's result. A template, since
    // compilers differ in the element type of that result (GCC's is that of
    // Mask2, clang's a long long of the same width).
    template <typename Vector>
    static auto at(const Vector& v, int i) {
        return v[i];
    }
    template <typename Vector>
    static bool all(const Vector& holds) {
        return (holds[0] & holds[1]) != 0;
    }
    static Mask2 toIndex(Double2 v) { return __builtin_convertvector(v, Mask2); }
    static Double2 toValue(Mask2 k) { return __builtin_convertvector(k, Double2); }
    // The sign bit cleared, as fabs does.
    static Double2 magnitude(Double2 v) { return std::bit_cast<Double2>(std::bit_cast<Mask2>(v) & INT64_MAX); }
    // a b + c in each lane, rounded once.
    static Double2 fma(Double2 a, Double2 b, Double2 c) {
#if defined(__aarch64__)
        return vfmaq_f64(c, a, b);
#else
        return Double2{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])};
#endif
    }
    template <typename PerLane>
    static Double2 make(const PerLane& lane) {
        return Double2{lane(0), lane(1)};
    }
};

} // namespace fernwick
