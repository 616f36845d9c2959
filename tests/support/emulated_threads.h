#pragma once

#include <cstdlib>

namespace fernwick::test {

// Set by the test configuration when the cross build's emulator was seen not
// to start a thread (tests/CMakeLists.txt runs a probe under it): a test that
// starts threads skips, saying why, rather than hang.
inline bool emulatorStartsNoThreads() {
    const char* flag = std::getenv("FERNWICK_EMULATOR_STARTS_NO_THREADS");
    return flag != nullptr && *flag == '1';
}

inline constexpr const char* kNoThreadsReason =
    "this machine's emulator for the cross build cannot start a thread (the configuration's probe did not finish)";

} // namespace fernwick::test
