#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace fernwick::test {

// Where the tests run on an emulated processor, FERNWICK_EXPECT_FMA says
// whether it offers FMA (1) or not (0): the library picks its copy of the
// block loop by the same test, so a run through it holds that copy to the bits.
inline void expectProcessor() {
    const char* expected = std::getenv("FERNWICK_EXPECT_FMA");
    if (expected == nullptr)
        return;
#if defined(__x86_64__)
    __builtin_cpu_init();
    ASSERT_EQ(__builtin_cpu_supports("fma") != 0, std::string(expected) == "1") << "FERNWICK_EXPECT_FMA=" << expected;
#else
    FAIL() << "FERNWICK_EXPECT_FMA is for x86-64";
#endif
}

// Where the tests run on an emulated 64-bit Arm core (qemu-aarch64's -cpu),
// FERNWICK_EXPECT_CORE names the MIDR_EL1 part number it reports, in hex
// (0xD03 for a Cortex-A53): the library chooses the form of its block loop
// by that part, so a run through it holds that choice to the core. Empty
// where the variable is not set.
inline std::optional<std::uint64_t> expectedCorePart() {
    const char* expected = std::getenv("FERNWICK_EXPECT_CORE");
    if (expected == nullptr)
        return std::nullopt;
    return std::strtoull(expected, nullptr, 16);
}

} // namespace fernwick::test
