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
struct TriodeStage {
    TriodeStageConfig config;
    TriodeOperatingPoint operatingPoint; // Ip0 (A), Vp0 (V), Vk0 (V)
    double sampleRate = 0.0;             // Hz, of the last build

    // The input network, copied from config at every build. Ohms and farads.
    double seriesResistor = 0.0;
    double couplingCapacitor = 0.0;
    double gridLeakResistor = 0.0;
    double gridStopperResistor = 0.0;
    double gridConductionResistance = 0.0;

    double couplingCapResistance = 0.0;  // ohms, T / couplingCapacitor
    double inputSeriesResistance = 0.0;  // ohms, a': couplingCapResistance + seriesResistor
    double gridGainBlocking = 0.0;       // grid-to-cathode volts per volt of u while u <= 0
    double leakNodeGainConducting = 0.0; // grid-leak node above the cathode per volt of u while u > 0
    double gridDividerConducting = 0.0;  // share of that reaching the grid while it conducts
    double cathodeFeed = 0.0;            // weight of the cathode voltage in u

    TriodeTransferTable plateVoltageTable; // V, plate voltage less Vp0, over u
    TriodeTransferTable plateCurrentTable; // A, plate current, over u
    double restPlateVoltage = 0.0;         // V, plateVoltageTable at the rest drive voltage
    double restPlateCurrent = 0.0;         // A, plateCurrentTable at the rest drive voltage

    double cathodeCapGain = 0.0;     // ohms, T / cathodeCapacitor
    double cathodeDenominator = 1.0; // 1 + T / (cathodeCapacitor x cathodeResistor)

    TriodeStep step; // what process runs on, with the state that carries over

    static constexpr std::uint64_t kTablePoints = 4097;

    // Takes a built-in configuration, solves its operating point, and sets the
    // grid conduction resistance the stage runs with.
    void configure(const TriodeStageConfig& builtIn);

    // Derives every rate-dependent value and both tables for the rate, then
    // resets. False when memory runs out, with the stage's arrays released.
    bool build(float rate);

    void release();

    // The drive voltage of a silent input with both capacitors at rest.
    double restDrive() const { return -(operatingPoint.cathodeVoltage * cathodeFeed); }

    void reset() { step.reset(); }

    template <PlateReading reading = PlateReading::kAntiAliased>
    double process(double x) {
        return step.process<reading>(x);
    }

    // The step's constants from the values above and the tables, and the
    // step at rest. build does it; a test that reshapes a table calls it again.
    void fillStep();
};

} // namespace fernwick
