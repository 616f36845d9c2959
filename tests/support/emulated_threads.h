#pragma once

#include <cstdlib>

namespace fernwick::test {

// Set by the test configuration when the cross build's emulator was seen not
// to start a thread (tests/CMakeLists.txt runs a probe under it). qemu-user
// makes a forked child the same way it makes a thread, and that child hangs
// too, so a test that starts threads or forks skips, saying why, rather than
// hang the run.
inline bool emulatorStartsNoThreads() {
    const char* flag = std::getenv("FERNWICK_EMULATOR_STARTS_NO_THREADS");
    return flag != nullptr && *flag == '1';
}

inline constexpr const char* kNoThreadsReason =
    "this machine's emulator for the cross build cannot start a thread or a child process (the configuration's "
    "probe did not finish)";

} // namespace fernwick::test
