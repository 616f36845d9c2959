#pragma once

#include <cstddef>

namespace fernwick::test {

// Counts every call of the C allocator (malloc, calloc, realloc, the aligned
// variants and free, and so every operator new and delete) made by any code
// in the process, the plug-in loaded with dlopen included, while a
// CountAllocations is alive. Linking allocation_counter.cpp into a test
// program interposes the allocator for the whole process.
class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    std::size_t allocations() const;
    std::size_t frees() const;
};

} // namespace fernwick::test
