#pragma once

#include <cmath>
#include <cstdint>

#include "models/triode_stage.h"
#include "models/triode_tables.h"

namespace fernwick {

// TriodeStage::process for the block loop: the stage's constants and its
// three state values held in locals while a range of samples is processed,
// loaded from the stage before the range and stored back after it. Every
// value is computed with the same operations in the same order as
// TriodeStage::process, so the two give the same bits; only work that would
// be repeated is done once:
//   - both tables share their grid, so the drive voltage's position in it, its
//     point and its fraction serve the plate voltage's antiderivative and the
//     plate current's lookup alike;
//   - the antiderivative at the previous drive voltage is the one computed in
//     the previous sample (or at load), so a step of the anti-aliasing
//     quotient takes one antiderivative, not two;
//   - the two resistances the coupling capacitor's current sees, and a tenth
//     of the point spacing, are formed once.
// The tables are only read; a drive voltage outside them (or NaN) takes the
// tables' own lookup and antiderivative, which hold the end values.
struct TriodeStep {
    const TriodeTransferTable* voltageTable = nullptr;
    const TriodeTransferTable* currentTable = nullptr;
    const double* plateVoltage = nullptr;   // V, voltageTable->values
    const double* plateVoltageArea = nullptr; // V², voltageTable->integral
    const double* plateCurrent = nullptr;   // A, currentTable->values
    double start = 0.0;                     // V, the grid shared by both tables
    double step = 0.0;                      // V
    double lastPosition = 0.0;              // count - 1
    double nearlyEqual = 0.0;               // V, steps shorter than this take the midpoint
    double inverseStep = 0.0;               // 1 / step
    double quiescentCathode = 0.0;          // V, Vk0
    double cathodeFeed = 0.0;
    double restPlateVoltage = 0.0;          // V
    double restPlateCurrent = 0.0;          // A
    double couplingCapResistance = 0.0;     // ohms
    double conductingResistance = 0.0;      // ohms, a' alone, while the grid conducts
    double blockedResistance = 0.0;         // ohms, a' + Rg, while the grid is blocked
    double leakNodeGainConducting = 0.0;
    double cathodeCapGain = 0.0;            // ohms
    double cathodeDenominator = 1.0;

    double couplingCapVoltage = 0.0; // V, Q
    double cathodeAcVoltage = 0.0;   // V, vk
    double previousDrive = 0.0;      // V
    double previousArea = 0.0;       // V², antiderivative at previousDrive

    void load(const TriodeStage& stage) {
        voltageTable = &stage.plateVoltageTable;
        currentTable = &stage.plateCurrentTable;
        plateVoltage = voltageTable->values;
        plateVoltageArea = voltageTable->integral;
        plateCurrent = currentTable->values;
        start = voltageTable->start;
        step = voltageTable->step;
        lastPosition = static_cast<double>(voltageTable->count - 1);
        nearlyEqual = 0.1 * step;
        inverseStep = 1.0 / step;
        quiescentCathode = stage.operatingPoint.cathodeVoltage;
        cathodeFeed = stage.cathodeFeed;
        restPlateVoltage = stage.restPlateVoltage;
        restPlateCurrent = stage.restPlateCurrent;
        couplingCapResistance = stage.couplingCapResistance;
        conductingResistance = stage.inputSeriesResistance;
        blockedResistance = stage.inputSeriesResistance + stage.gridLeakResistor;
        leakNodeGainConducting = stage.leakNodeGainConducting;
        cathodeCapGain = stage.cathodeCapGain;
        cathodeDenominator = stage.cathodeDenominator;
        couplingCapVoltage = stage.couplingCapVoltage;
        cathodeAcVoltage = stage.cathodeAcVoltage;
        previousDrive = stage.previousDrive;
        previousArea = antiderivative(*voltageTable, previousDrive);
    }

    void store(TriodeStage& stage) const {
        stage.couplingCapVoltage = couplingCapVoltage;
        stage.cathodeAcVoltage = cathodeAcVoltage;
        stage.previousDrive = previousDrive;
    }

    // The plate voltage curve halfway between the previous drive voltage and
    // this one, as lookup gives it.
    double midpointPlate(double drive) const {
        const double middle = (drive + previousDrive) / 2.0;
        const double position = (middle - start) / step;
        if (!(position > 0.0 && position < lastPosition))
            return lookup(*voltageTable, middle);
        const auto k = static_cast<std::int64_t>(position);
        const double fraction = position - static_cast<double>(k);
        return plateVoltage[k] + fraction * (plateVoltage[k + 1] - plateVoltage[k]);
    }

    // The stage's output voltage for input voltage x, as TriodeStage::process.
    double process(double x) {
        const double cathodeVoltage = cathodeAcVoltage + quiescentCathode;
        const double source = x - couplingCapVoltage;
        const double drive = source - cathodeVoltage * cathodeFeed;

        // The drive voltage's place in the grid, as lookup and antiderivative
        // both compute it. The point it lies after is found from a product
        // with the inverse spacing, which comes within an ulp or so of the
        // quotient long before the division ends, so that the tables are read
        // while it runs; the quotient then proves the point right, and in the
        // rare case where it does not (a position within an ulp of a point)
        // the tables' own operations redo the step.
        const double offset = drive - start;
        const double position = offset / step;
        const double estimate = offset * inverseStep;
        double area;
        double current;
        bool inside = false;
        if (estimate > 0.0 && estimate < lastPosition) {
            // The quotient is then a positive number a few ulps from the
            // estimate at most, which converts; the point is right when the
            // quotient lies after it too.
            const auto k = static_cast<std::int64_t>(estimate);
            if (static_cast<std::int64_t>(position) == k) {
                const double fraction = position - static_cast<double>(k);
                current = plateCurrent[k] + fraction * (plateCurrent[k + 1] - plateCurrent[k]);
                const double distance = fraction * step;
                area = plateVoltageArea[k] +
                       distance * (plateVoltage[k] + 0.5 * fraction * (plateVoltage[k + 1] - plateVoltage[k]));
                inside = true;
            }
        }
        if (!inside) {
            area = antiderivative(*voltageTable, drive);
            current = lookup(*currentTable, drive);
        }

        const double difference = drive - previousDrive;
        const double plate = std::fabs(difference) < nearlyEqual ? midpointPlate(drive) : (area - previousArea) / difference;
        previousDrive = drive;
        previousArea = area;
        const double out = plate - restPlateVoltage;

        const bool blocked = drive <= 0.0;
        const double pushing = blocked ? source : source - cathodeVoltage - drive * leakNodeGainConducting;
        const double resistance = blocked ? blockedResistance : conductingResistance;
        couplingCapVoltage += couplingCapResistance * (pushing / resistance);

        cathodeAcVoltage = (cathodeAcVoltage + cathodeCapGain * (current - restPlateCurrent)) / cathodeDenominator;
        return out;
    }
};

} // namespace fernwick
