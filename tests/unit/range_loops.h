#pragma once

#include <vector>

#include "engine/block_loop.h"
#include "engine/x86_paired_loops.h"

namespace fernwick::test {

// A copy of the block loop built into the library, by name, and the copy of
// the other form built alike (the FMA instructions the same), whose bits it
// must give.
struct LoopCopy {
    const char* name;
    RangeLoop loop;
    RangeLoop otherForm;
};

// Every copy this processor can run: on x86-64 those with FMA instructions
// only where the processor has them.
inline std::vector<LoopCopy> runnableLoops() {
    std::vector<LoopCopy> loops = {{"chosen", processRange, nullptr}};
#if defined(__x86_64__) && defined(__GNUC__)
    loops.push_back({"paired without FMA", processRangeWithoutFma, processRangeScalarWithoutFma});
    loops.push_back({"scalar without FMA", processRangeScalarWithoutFma, processRangeWithoutFma});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("fma")) {
        loops.push_back({"paired with FMA", processRangeWithFma, processRangeScalarWithFma});
        loops.push_back({"scalar with FMA", processRangeScalarWithFma, processRangeWithFma});
    }
#else
    loops.push_back({"paired", processRangePaired, processRangeScalar});
    loops.push_back({"scalar", processRangeScalar, processRangePaired});
#endif
    return loops;
}

} // namespace fernwick::test
