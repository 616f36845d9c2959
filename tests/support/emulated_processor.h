#pragma once

#include <cstdlib>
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

} // namespace fernwick::test
