#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<int> counting{0};
std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> freeCount{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed) > 0)
        allocationCount.fetch_add(1, std::memory_order_relaxed);
}

void noteFree(void* pointer) {
    if (pointer != nullptr && counting.load(std::memory_order_relaxed) > 0)
        freeCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void* pointer) noexcept {
    noteFree(pointer);
    __libc_free(pointer);
}

} // extern "C"

namespace fernwick::test {

CountAllocations::CountAllocations() {
    allocationCount = 0;
    freeCount = 0;
    counting.fetch_add(1);
}

CountAllocations::~CountAllocations() { counting.fetch_sub(1); }

std::size_t CountAllocations::allocations() const { return allocationCount.load(); }
std::size_t CountAllocations::frees() const { return freeCount.load(); }

} // namespace fernwick::test
