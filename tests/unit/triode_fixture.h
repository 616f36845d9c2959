#pragma once

#include "models/triode_stage.h"

namespace fernwick::test {

// A stage configured from a built-in record and built for a rate, its tables
// released with it.
struct BuiltStage {
    explicit BuiltStage(const TriodeStageConfig& builtIn, float rate = 48000.0f) {
        stage.configure(builtIn);
        built = stage.build(rate);
    }
    ~BuiltStage() { stage.release(); }
    BuiltStage(const BuiltStage&) = delete;
    BuiltStage& operator=(const BuiltStage&) = delete;

    TriodeStage* operator->() { return &stage; }

    TriodeStage stage;
    bool built = false;
};

// Drive voltage of table point i.
inline double pointOf(const TriodeTransferTable& table, std::uint64_t i) {
    return table.start + static_cast<double>(i) * table.step;
}

} // namespace fernwick::test
