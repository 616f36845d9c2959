#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fernwick::test {

// A figure written to a given number of digits, with the half unit of its
// last digit, the most it can be off by: "0.516625" is 0.516625 +- 5e-7, "1.0127325e-9" is
// 1.0127325e-9 +- 5e-17.
struct PrintedValue {
    double value = 0.0;
    double halfUnit = 0.0;

    explicit PrintedValue(const char* text) : value(std::strtod(text, nullptr)) {
        const char* point = std::strchr(text, '.');
        const char* exponent = std::strpbrk(text, "eE");
        const char* mantissaEnd = exponent != nullptr ? exponent : text + std::strlen(text);
        const long decimals = point != nullptr && point < mantissaEnd ? mantissaEnd - point - 1 : 0;
        const long power = exponent != nullptr ? std::strtol(exponent + 1, nullptr, 10) : 0;
        halfUnit = 0.5 * std::pow(10.0, static_cast<double>(power - decimals));
    }

    // The tolerance for a single-precision result: the printed rounding plus
    // one unit in the last place of single precision at the value.
    double floatTolerance() const {
        const float f = static_cast<float>(value);
        const double ulp = static_cast<double>(std::nextafter(std::fabs(f), INFINITY) - std::fabs(f));
        return halfUnit + ulp;
    }
};

} // namespace fernwick::test
