#include "models/triode_tables.h"

#include <cstdlib>
#include <cstring>

namespace fernwick {

namespace {

// Resizes one array to count doubles, the new tail zero; false (with the array
// untouched) when memory runs out.
bool resizeArray(double*& array, std::uint64_t oldCount, std::uint64_t count) {
    void* resized = std::realloc(array, count * sizeof(double));
    if (resized == nullptr)
        return false;
    array = static_cast<double*>(resized);
    if (count > oldCount)
        std::memset(array + oldCount, 0, (count - oldCount) * sizeof(double));
    return true;
}

} // namespace

bool resizeTable(TriodeTransferTable& table, std::uint64_t count, TableIntegral integral) {
    const bool kept = integral == TableIntegral::kKept;
    if (table.count == count && table.values != nullptr && (table.integral != nullptr) == kept)
        return true;
    if (count == 0) {
        releaseTable(table);
        return true;
    }
    // Until every array holds count points, the old count describes none
    // fully; releaseTable needs only the pointers.
    const std::uint64_t oldValues = table.values != nullptr ? table.count : 0;
    const std::uint64_t oldIntegral = table.integral != nullptr ? table.count : 0;
    if (!resizeArray(table.values, oldValues, count) || (kept && !resizeArray(table.integral, oldIntegral, count))) {
        table.count = 0;
        return false;
    }
    if (!kept) {
        std::free(table.integral);
        table.integral = nullptr;
    }
    table.count = count;
    return true;
}

void releaseTable(TriodeTransferTable& table) {
    std::free(table.values);
    std::free(table.integral);
    table.values = nullptr;
    table.integral = nullptr;
    table.count = 0;
}

void integrateTable(TriodeTransferTable& table) {
    const double halfStep = table.step / 2.0;
    table.integral[0] = 0.0;
    for (std::uint64_t i = 1; i < table.count; ++i)
        table.integral[i] = table.integral[i - 1] + halfStep * (table.values[i - 1] + table.values[i]);
}

} // namespace fernwick
