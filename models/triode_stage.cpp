#include "models/triode_stage.h"

#include <cmath>

namespace fernwick {

void TriodeStage::configure(const TriodeStageConfig& builtIn) {
    config = builtIn;
    operatingPoint = solveOperatingPoint(config);
    config.gridConductionResistance = kGridConductionResistance;
}

bool TriodeStage::build(float rate) {
    const double fs = static_cast<double>(rate);
    const double period = 1.0 / fs;
    sampleRate = fs;

    seriesResistor = config.seriesResistor;
    couplingCapacitor = config.couplingCapacitor;
    gridLeakResistor = config.gridLeakResistor;
    gridStopperResistor = config.gridStopperResistor;
    gridConductionResistance = config.gridConductionResistance;

    couplingCapResistance = 1.0 / (fs * couplingCapacitor);
    inputSeriesResistance = couplingCapResistance + seriesResistor;
    gridGainBlocking = gridLeakResistor / (inputSeriesResistance + gridLeakResistor);
    cathodeFeed = 1.0 + inputSeriesResistance / gridLeakResistor;
    leakNodeGainConducting =
        1.0 / (1.0 + inputSeriesResistance *
                         (1.0 / (gridConductionResistance + gridStopperResistor) + 1.0 / gridLeakResistor));
    gridDividerConducting = gridConductionResistance / (gridConductionResistance + gridStopperResistor);
    cathodeCapGain = period / config.cathodeCapacitor;
    cathodeDenominator = 1.0 + period / (config.cathodeCapacitor * config.cathodeResistor);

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
    const double start = -std::ceil((config.tableHalfRange + cathodeFeed * vk0) / step) * step;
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
    const double conductingGridGain = leakNodeGainConducting * gridDividerConducting;
    for (std::uint64_t i = 0; i < kTablePoints; ++i) {
        const double drive = start + static_cast<double>(i) * step;
        const double vgk = drive <= 0.0 ? drive * gridGainBlocking : drive * conductingGridGain;
        const auto balance = [&](double v) {
            return (v - vp0) / loadLine - ip0 + korenPlateCurrent(config, v - vk0, vgk);
        };
        const double plate = solveBracketed(balance, vk0, vp0 + ip0 * loadLine, kSolverTolerance);
        plateVoltageTable.values[i] = plate - vp0;
        plateCurrentTable.values[i] = (vp0 - plate) / loadLine + ip0;
    }
    integrateTable(plateVoltageTable);

    // Through the run-time lookup itself, so that a stage at rest reproduces
    // them exactly.
    restPlateVoltage = lookup(plateVoltageTable, restDrive());
    restPlateCurrent = lookup(plateCurrentTable, restDrive());
    fillStep();
    return true;
}

void TriodeStage::fillStep() {
    step.plateVoltage = plateVoltageTable;
    step.plateCurrent = plateCurrentTable.values;
    step.lastPosition = static_cast<double>(plateVoltageTable.count - 1);
    step.nearlyEqual = 0.1 * plateVoltageTable.step;
    step.inverseStep = 1.0 / plateVoltageTable.step;
    step.quiescentCathode = operatingPoint.cathodeVoltage;
    step.cathodeFeed = cathodeFeed;
    step.restDrive = restDrive();
    step.restPlateVoltage = restPlateVoltage;
    step.restPlateCurrent = restPlateCurrent;
    step.couplingCapResistance = couplingCapResistance;
    step.conductingResistance = inputSeriesResistance;
    step.blockedResistance = inputSeriesResistance + gridLeakResistor;
    step.leakNodeGainConducting = leakNodeGainConducting;
    step.cathodeCapGain = cathodeCapGain;
    step.cathodeDenominator = cathodeDenominator;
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
    step.plateVoltage = plateVoltageTable;
    step.plateCurrent = plateCurrentTable.values;
}

} // namespace fernwick
