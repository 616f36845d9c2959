#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// The allocator the replacements below forward to: glibc's own entry points,
// or, in a build with AddressSanitizer, the sanitizer's, so that it still sees
// (and checks, and finds leaks in) every block. This file is compiled without
// instrumentation: the allocator is called before the sanitizer has set up.
#if defined(FERNWICK_ALLOCATOR_SANITIZED)
#define FORWARD(name) __interceptor_##name
#else
#define FORWARD(name) __libc_##name
#endif

extern "C" {
void* FORWARD(malloc)(std::size_t size);
void* FORWARD(calloc)(std::size_t count, std::size_t size);
void* FORWARD(realloc)(void* pointer, std::size_t size);
void* FORWARD(memalign)(std::size_t alignment, std::size_t size);
void FORWARD(free)(void* pointer);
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
    return FORWARD(malloc)(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return FORWARD(calloc)(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    noteAllocation();
    return FORWARD(realloc)(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    return FORWARD(memalign)(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    return FORWARD(memalign)(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    noteAllocation();
    void* pointer = FORWARD(memalign)(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void* pointer) noexcept {
    noteFree(pointer);
    FORWARD(free)(pointer);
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
