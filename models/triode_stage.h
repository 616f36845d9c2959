#pragma once

namespace fernwick {

// One triode gain stage: input network, plate and cathode, played back from
// tables built for the sample rate.
//
// Until the circuit model is built the stage passes its input through and owns
// no tables, so building them cannot fail.
struct TriodeStage {
    // Builds the stage's tables for a sample rate; false when memory runs out,
    // with the stage's storage released.
    bool buildTables(float rate) {
        (void)rate;
        return true;
    }

    void releaseTables() {}

    // Small-signal output resistance at the operating point, in ohms: what the
    // stage's plate presents to the network it drives.
    double outputResistance() const { return 0.0; }

    double process(double x) { return x; }

    void reset() {}
};

} // namespace fernwick
