#include "engine/processor_core.h"

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace fernwick {

namespace {

constexpr std::uint64_t kArmImplementer = 0x41;

// The in-order cores ARM designs, by MIDR_EL1 part number.
constexpr std::uint64_t kInOrderParts[] = {
    0xD03, // Cortex-A53
    0xD04, // Cortex-A35
    0xD05, // Cortex-A55
    0xD46, // Cortex-A510
};

} // namespace

bool pairedStagesSuit(CoreIdentity core) {
    if (!core.known)
        return false;
    const std::uint64_t implementer = (core.midr >> 24) & 0xFF;
    const std::uint64_t part = (core.midr >> 4) & 0xFFF;
    if (implementer != kArmImplementer)
        return false;
    for (std::uint64_t inOrder : kInOrderParts)
        if (part == inOrder)
            return true;
    return false;
}

CoreIdentity readCore() {
#if defined(__aarch64__) && defined(__linux__)
    // The bit the kernel sets when it emulates reads of the ID registers
    // from user space (Linux 4.11 on); without it the read is an undefined
    // instruction and the process would die.
    constexpr unsigned long kHwcapCpuid = 1UL << 11;
    if ((getauxval(AT_HWCAP) & kHwcapCpuid) == 0)
        return {};
    std::uint64_t midr = 0;
    __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
    return {true, midr};
#else
    return {};
#endif
}

} // namespace fernwick
