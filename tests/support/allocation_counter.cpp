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
std::atomic<long> liveCount{0};
std::atomic<std::size_t> failingAllocation{0}; // 0: none fails

bool isCounting() { return counting.load(std::memory_order_relaxed) > 0; }

// Counts one allocation call; true when this is the one to fail.
bool noteAllocation() {
    if (!isCounting())
        return false;
    const std::size_t number = allocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    return number == failingAllocation.load(std::memory_order_relaxed);
}

void* failed() {
    errno = ENOMEM;
    return nullptr;
}

void* noteBlock(void* pointer) {
    if (pointer != nullptr && isCounting())
        liveCount.fetch_add(1, std::memory_order_relaxed);
    return pointer;
}

void noteFree(void* pointer) {
    if (pointer != nullptr && isCounting()) {
        freeCount.fetch_add(1, std::memory_order_relaxed);
        liveCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

} // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
    if (noteAllocation())
        return failed();
    return noteBlock(FORWARD(malloc)(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (noteAllocation())
        return failed();
    return noteBlock(FORWARD(calloc)(count, size));
}

void* realloc(void* pointer, std::size_t size) noexcept {
    if (noteAllocation())
        return failed();
    if (pointer == nullptr)
        return noteBlock(FORWARD(realloc)(pointer, size));
    void* result = FORWARD(realloc)(pointer, size);
    // glibc frees the block for a size of 0 and returns null.
    if (result == nullptr && size == 0)
        noteFree(pointer);
    return result;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    if (noteAllocation())
        return failed();
    return noteBlock(FORWARD(memalign)(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (noteAllocation())
        return failed();
    return noteBlock(FORWARD(memalign)(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (noteAllocation())
        return ENOMEM;
    void* pointer = noteBlock(FORWARD(memalign)(alignment, size));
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

CountAllocations::CountAllocations() : CountAllocations(0) {}

CountAllocations::CountAllocations(std::size_t failAt) {
    allocationCount = 0;
    freeCount = 0;
    liveCount = 0;
    failingAllocation = failAt;
    counting.fetch_add(1);
}

CountAllocations::~CountAllocations() {
    counting.fetch_sub(1);
    failingAllocation = 0;
}

std::size_t CountAllocations::allocations() const { return allocationCount.load(); }
std::size_t CountAllocations::frees() const { return freeCount.load(); }
long CountAllocations::liveBlocks() const { return liveCount.load(); }

} // namespace fernwick::test
