// The fused multiply-add in double precision that x86-64 processors without
// FMA run, against the C library's fmaf (correctly rounded by definition), bit
// for bit: on random operands of every magnitude, where the sum cancels, near
// the float grid's midpoints, at the edges of the number range, and with
// run's flush-to-zero mode on and off.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/fused_multiply_add.h"
#include "plugin/float_mode.h"

namespace fernwick::test {
namespace {

struct Operands {
    float a, b, c;
};

// Random floats over the whole range of exponents, both signs.
float anyFloat(std::mt19937& random) {
    for (;;) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value))
            return value;
    }
}

std::vector<Operands> hardOperands() {
    std::mt19937 random(20261231);
    std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
    std::vector<Operands> cases;
    for (int n = 0; n < 400000; ++n) {
        const float a = anyFloat(random);
        const float b = anyFloat(random);
        cases.push_back({a, b, anyFloat(random)});
        // Audio-sized operands, and addends that cancel the product to a few
        // bits or leave it near a midpoint of the float grid.
        const float x = unit(random);
        const float y = unit(random);
        const float product = x * y;
        cases.push_back({x, y, unit(random)});
        cases.push_back({x, y, -product});
        cases.push_back({x, y, std::nextafter(-product, 0.0f)});
        cases.push_back({x, y, std::ldexp(unit(random), std::ilogb(product) - 25)});
        cases.push_back({x, y, product * std::ldexp(1.0f, static_cast<int>(random() % 60) - 30)});
    }
    // Exact sums a rounding to double would put on a midpoint of the float
    // grid, so that rounding on to float would take the wrong neighbour.
    // A product of two odd 12-bit numbers with 25 bits is such a midpoint;
    // with an addend far below its last double bit the exact sum lies just
    // off it.
    for (int n = 0; n < 20000; ++n) {
        const auto r = static_cast<float>(2049 + 2 * (random() % 2047));
        const auto q = static_cast<float>(2049 + 2 * (random() % 2047));
        if (r * static_cast<double>(q) < 16777216.0)
            continue;
        const int shift = static_cast<int>(random() % 40) - 20;
        const float a = std::ldexp(r, shift);
        const float b = n % 2 ? q : -q;
        const float below = std::ldexp(1.0f, shift - 40 + static_cast<int>(random() % 8));
        cases.push_back({a, b, below});
        cases.push_back({a, b, -below});
    }
    // 2^30 + 1 = 162565 x 6605: a product whose leading bit is half a unit
    // of a float addend and whose other bit lies beyond the 53 bits of the
    // sum, on either side of the midpoint.
    for (int n = 0; n < 20000; ++n) {
        const int shift = static_cast<int>(random() % 30) - 40;
        const float a = std::ldexp(162565.0f, shift);
        const float b = n % 2 ? 6605.0f : -6605.0f;
        const auto mantissa = static_cast<float>(8388608 + random() % 8388608);
        const float c = std::ldexp(mantissa, shift + 31);
        cases.push_back({a, b, c});
        cases.push_back({a, b, -c});
    }

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float least = std::numeric_limits<float>::min();
    const float most = std::numeric_limits<float>::max();
    const float edges[] = {0.0f,         -0.0f, 1.0f,  -1.0f, tiny, -tiny, least,  -least,
                           0.5f * least, most,  -most, inf,   -inf, nan,   3e-20f, 1e20f};
    for (float a : edges)
        for (float b : edges)
            for (float c : edges)
                cases.push_back({a, b, c});
    // Results around the smallest normal float, where flush-to-zero decides.
    for (int n = 0; n < 20000; ++n) {
        const float a = std::ldexp(1.0f + static_cast<float>(n) * 1e-5f, -63);
        cases.push_back({a, a, -least});
        cases.push_back({a, -a, least * 2.0f});
        cases.push_back({a, a, std::nextafter(-least, 0.0f)});
    }
    return cases;
}

void expectSameAsFmaf(const std::vector<Operands>& cases, const char* mode) {
    std::size_t failures = 0;
    for (const Operands& o : cases) {
        const float expected = std::fmaf(o.a, o.b, o.c);
        const float got = DoubleFusedMultiplyAdd::apply(o.a, o.b, o.c);
        const bool same = std::isnan(expected)
                              ? std::isnan(got)
                              : std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(expected);
        if (!same && ++failures <= 5) {
            ADD_FAILURE() << mode << ": fma(" << o.a << ", " << o.b << ", " << o.c << ") gave " << got << ", not "
                          << expected;
        }
    }
    EXPECT_EQ(failures, 0u) << mode;
}

TEST(DoubleFusedMultiplyAdd, GivesTheBitsOfTheFusedOperation) {
    const std::vector<Operands> cases = hardOperands();
    expectSameAsFmaf(cases, "default mode");
    const FlushToZeroScope flushToZero;
    expectSameAsFmaf(cases, "flush-to-zero");
}

} // namespace
} // namespace fernwick::test
