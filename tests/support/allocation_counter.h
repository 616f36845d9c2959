#pragma once

#include <cstddef>

namespace fernwick::test {

// Counts every call of the C allocator (malloc, calloc, realloc, the aligned
// variants and free, and so every operator new and delete) made by any code
// in the process, the plug-in loaded with dlopen included, while a
// CountAllocations is alive. Linking allocation_counter.cpp into a test
// program interposes the allocator for the whole process.
//
// Given failAt, the failAt-th allocation call from then on (1 is the next)
// fails as an exhausted allocator fails: null, errno ENOMEM, a block handed
// to realloc left as it was. Only one counter may be alive at a time.
class CountAllocations {
public:
    CountAllocations();
    explicit CountAllocations(std::size_t failAt);
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    // Allocation calls, the failed one included.
    std::size_t allocations() const;
    std::size_t frees() const;
    // Blocks allocated while counting less blocks freed while counting: 0 when
    // everything obtained in the window was given back in it.
    long liveBlocks() const;
};

} // namespace fernwick::test
