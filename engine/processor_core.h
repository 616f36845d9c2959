#pragma once

#include <cstdint>

namespace fernwick {

// Which 64-bit Arm core the library runs on, as far as the block loop's
// choice of form needs it (ChainForm in range_loop.h).
//
// Contract:
//   - readCore() reads MIDR_EL1 only where the kernel says that it emulates
//     the read from user space (HWCAP_CPUID in the auxiliary vector); without
//     that, or on any other processor, it reports no identity and reads
//     nothing. It writes nothing, allocates nothing and needs no lock; the
//     read itself traps into the kernel, so it belongs at instantiate, never
//     in run. On a system of big and little cores it identifies the core the
//     calling thread happens to run on.
//   - pairedStagesSuit(core) is the pure decision, the same on any machine:
//     true for an ARM-designed in-order core (Cortex-A35, A53, A55, A510),
//     which stalls on each division and gains from the paired form's three
//     per sample; false for every other core and for no identity, where the
//     scalar form is the safe one (an out-of-order core overlaps the stages'
//     divisions by itself and runs the scalar form faster).
struct CoreIdentity {
    bool known = false;     // MIDR_EL1 was read
    std::uint64_t midr = 0; // MIDR_EL1: implementer 31..24, part number 15..4
};

CoreIdentity readCore();

bool pairedStagesSuit(CoreIdentity core);

} // namespace fernwick
