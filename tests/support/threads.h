#pragma once

// The corpus tests' work spread over the machine's cores.

#include <algorithm>
#include <thread>
#include <vector>

namespace fernwick::test {

// Runs work() on as many threads as the machine has cores, at most `most`,
// the caller's among them, and returns when every one has. Each call of
// work takes jobs from a counter the caller shares with it until none is
// left, keeping what it needs for them (an instance, say) to itself.
template <typename Work>
void runOnThreads(unsigned most, Work work) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, most);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace fernwick::test
