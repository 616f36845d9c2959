#include "models/triode_stage.h"

#include <cmath>

namespace fernwick {

namespace {

// The input network at one sample rate, its coupling capacitor a resistance
// T / C by backward Euler. Ohms.
struct InputNetwork {
    double couplingCapResistance;  // T / C
    double inputSeriesResistance;  // a': couplingCapResistance + series resistor
    double gridGainBlocking;       // grid-to-cathode volts per volt of u while u <= 0
    double leakNodeGainConducting; // grid-leak node above the cathode per volt of u while u > 0
    double gridDividerConducting;  // share of that reaching the grid while it conducts
    double cathodeFeed;            // weight of the cathode voltage in u
};

InputNetwork inputNetwork(const TriodeStageConfig& config, double fs) {
    InputNetwork network;
    network.couplingCapResistance = 1.0 / (fs * config.couplingCapacitor);
    network.inputSeriesResistance = network.couplingCapResistance + config.seriesResistor;
    const double a = network.inputSeriesResistance;
    network.gridGainBlocking = config.gridLeakResistor / (a + config.gridLeakResistor);
    network.cathodeFeed = 1.0 + a / config.gridLeakResistor;
    network.leakNodeGainConducting =
        1.0 / (1.0 + a * (1.0 / (config.gridConductionResistance + config.gridStopperResistor) +
                          1.0 / config.gridLeakResistor));
    network.gridDividerConducting =
        config.gridConductionResistance / (config.gridConductionResistance + config.gridStopperResistor);
    return network;
}

} // namespace

void TriodeStage::configure(const TriodeStageConfig& builtIn) {
    config = builtIn;
    operatingPoint = solveOperatingPoint(config);
    config.gridConductionResistance = kGridConductionResistance;
}

bool TriodeStage::build(float rate) {
    sampleRate = static_cast<double>(rate);
    const InputNetwork network = inputNetwork(config, sampleRate);

    // The plate current is only looked up, never integrated: its table keeps
    // no integral.
    if (!resizeTable(plateVoltageTable, kTablePoints) ||
        !resizeTable(plateCurrentTable, kTablePoints, TableIntegral::kNone)) {
        release();
        return false;
    }

    // 4096 steps over twice the half range, starting on a whole number of
    // steps at or up to one step below u0 - tableHalfRange, so that u = 0,
    // where the grid starts to conduct, is a point.
    const double step = config.tableHalfRange * 0x1p-11;
    const double vk0 = operatingPoint.cathodeVoltage;
    const double start = -std::ceil((config.tableHalfRange + network.cathodeFeed * vk0) / step) * step;
    plateVoltageTable.start = start;
    plateVoltageTable.step = step;
    plateCurrentTable.start = start;
    plateCurrentTable.step = step;

    // Each point: the plate voltage where the AC load line through the
    // operating point meets the tube's current at the point's grid voltage,
    // the cathode held at Vk0. Between the plate at the cathode (no current)
    // and the load line's zero-current end, the balance rises with v.
    const double ip0 = operatingPoint.plateCurrent;
    const double vp0 = operatingPoint.plateVoltage;
    const double loadLine = config.acLoadResistance;
    const double conductingGridGain = network.leakNodeGainConducting * network.gridDividerConducting;
    for (std::uint64_t i = 0; i < kTablePoints; ++i) {
        const double drive = start + static_cast<double>(i) * step;
        const double vgk = drive <= 0.0 ? drive * network.gridGainBlocking : drive * conductingGridGain;
        const auto balance = [&](double v) {
            return (v - vp0) / loadLine - ip0 + korenPlateCurrent(config, v - vk0, vgk);
        };
        const double plate = solveBracketed(balance, vk0, vp0 + ip0 * loadLine, kSolverTolerance);
        plateVoltageTable.values[i] = plate - vp0;
        plateCurrentTable.values[i] = (vp0 - plate) / loadLine + ip0;
    }
    integrateTable(plateVoltageTable);

    fillStep();
    return true;
}

void TriodeStage::fillStep() {
    const InputNetwork network = inputNetwork(config, sampleRate);
    const double period = 1.0 / sampleRate;
    const double restDrive = -(operatingPoint.cathodeVoltage * network.cathodeFeed);
    step.plateVoltage[0] = plateVoltageTable;
    step.plateCurrent[0] = plateCurrentTable.values;
    step.lastPosition = static_cast<double>(plateVoltageTable.count - 1);
    step.nearlyEqual = 0.1 * plateVoltageTable.step;
    step.inverseStep = 1.0 / plateVoltageTable.step;
    step.quiescentCathode = operatingPoint.cathodeVoltage;
    step.cathodeFeed = network.cathodeFeed;
    step.restDrive = restDrive;
    // Through the run-time lookup itself, so that a stage at rest reproduces
    // them exactly.
    step.restPlateVoltage = lookup(plateVoltageTable, restDrive);
    step.restPlateCurrent = lookup(plateCurrentTable, restDrive);
    step.couplingCapResistance = network.couplingCapResistance;
    step.conductingResistance = network.inputSeriesResistance;
    step.blockedResistance = network.inputSeriesResistance + config.gridLeakResistor;
    step.leakNodeGainConducting = network.leakNodeGainConducting;
    step.cathodeCapGain = period / config.cathodeCapacitor;
    step.cathodeDenominator = 1.0 + period / (config.cathodeCapacitor * config.cathodeResistor);
#if defined(__aarch64__)
    step.inverseConductingResistance = 1.0 / step.conductingResistance;
    step.inverseBlockedResistance = 1.0 / step.blockedResistance;
    step.inverseCathodeDenominator = 1.0 / step.cathodeDenominator;
    step.inverseStepLow = reciprocalLow(plateVoltageTable.step, step.inverseStep);
    step.inverseConductingResistanceLow = reciprocalLow(step.conductingResistance, step.inverseConductingResistance);
    step.inverseBlockedResistanceLow = reciprocalLow(step.blockedResistance, step.inverseBlockedResistance);
    step.inverseCathodeDenominatorLow = reciprocalLow(step.cathodeDenominator, step.inverseCathodeDenominator);
    // A spacing the position without division does not serve leaves every
    // drive voltage to the tables' own operations.
    if (!shortDivisorServes(plateVoltageTable.step, step.inverseStepLow))
        step.lastPosition = 0.0;
    step.reciprocalLeast =
        reciprocalLeastFor({step.conductingResistance, step.blockedResistance, step.cathodeDenominator});
#endif
    step.reset();
}

void TriodeStage::release() {
    releaseTable(plateVoltageTable);
    releaseTable(plateCurrentTable);
    step.plateVoltage[0] = plateVoltageTable;
    step.plateCurrent[0] = plateCurrentTable.values;
}

} // namespace fernwick
