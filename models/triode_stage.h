#pragma once

#include "models/triode_model.h"
#include "models/triode_step.h"
#include "models/triode_tables.h"

namespace fernwick {

// One triode gain stage: coupling capacitor, series resistor, grid leak, grid
// stopper and grid conduction at the input; the plate on its AC load line;
// the bypassed cathode resistor.
//
// The input network reduces to one drive voltage u, whose sign is that of the
// grid-to-cathode voltage:
//   u = (x - Q) - (vk + Vk0) x cathodeFeed,  cathodeFeed = 1 + a' / Rg
// with Q the coupling capacitor's voltage, vk the cathode's departure from its
// quiescent Vk0, a' the resistance from the input to the grid-leak node and Rg
// the grid leak. Over u the stage tabulates its plate voltage (less Vp0) and
// its plate current for the sample rate, and per sample only reads them
// (TriodeStep, filled by build).
// Both capacitors are discretised by backward Euler: the coupling capacitor
// becomes couplingCapResistance = T / C in series with Q, the cathode node
//   Ck dvk/dt = (ip - restPlateCurrent) - vk / Rk.
//
// Lifecycle: configure() with the built-in values once (solves the operating
// point), build() for a sample rate (allocates the three table arrays, at most
// once, fills the step and leaves it at rest), process() per sample, reset()
// to put the state at rest, release() to free the arrays. From rest, an input
// of exactly 0 gives exactly 0 and leaves the state at rest.
//
// The stage holds what it was built from (its configuration, operating point
// and rate) and the tables it owns; everything derived from them that a
// sample reads is the step's, once.
struct TriodeStage {
    TriodeStageConfig config;
    TriodeOperatingPoint operatingPoint;   // Ip0 (A), Vp0 (V), Vk0 (V)
    double sampleRate = 0.0;               // Hz, of the last build
    TriodeTransferTable plateVoltageTable; // V, plate voltage less Vp0, over u
    TriodeTransferTable plateCurrentTable; // A, plate current, over u
    TriodeStep step;                       // what process runs on, with the state that carries over

    static constexpr std::uint64_t kTablePoints = 4097;

    // Takes a built-in configuration, solves its operating point, and sets the
    // grid conduction resistance the stage runs with.
    void configure(const TriodeStageConfig& builtIn);

    // Derives every rate-dependent value and both tables for the rate, then
    // resets. False when memory runs out, with the stage's arrays released.
    bool build(float rate);

    void release();

    // The drive voltage of a silent input with both capacitors at rest.
    double restDrive() const { return step.restDrive; }

    void reset() { step.reset(); }

    template <PlateReading reading = PlateReading::kAntiAliased>
    double process(double x) {
        return step.process<reading>(x);
    }

    // The step from the configuration, the rate and the tables as they stand,
    // at rest. build does it; a test that reshapes a table calls it again.
    void fillStep();
};

} // namespace fernwick
