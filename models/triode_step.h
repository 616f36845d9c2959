#pragma once

#include <cmath>
#include <cstdint>

#include "models/triode_tables.h"

namespace fernwick {

// How the run-time step reads the plate voltage: anti-aliased over each step
// of the drive voltage, as the plug-in always plays; or the plain curve at the
// drive voltage, which exists only to measure what the anti-aliasing buys.
enum class PlateReading { kAntiAliased, kPlain };

// A triode stage as it runs, sample by sample: the constants its build
// derived for one sample rate, the two tables it reads, and the three values
// that carry from one sample to the next (the coupling capacitor's voltage,
// the cathode's departure from its quiescent voltage, and the previous drive
// voltage with its antiderivative).
//
// TriodeStage::build fills one per stage and TriodeStage::reset puts it at
// rest; the stage's process is this record's, and the block loop copies the
// record into locals for as long as a range lasts. The tables' arrays belong
// to the stage and are only read here. Both tables lie on one grid, so the
// record keeps the plate voltage table's description and the plate current's
// values alone: fewer values live through the loop.
//
// process gives the same value as the plain reading of the tables would
// (lookup for the plate current, adaaValue for the plate voltage), bit for
// bit, with the work that would be repeated done once:
//   - both tables share their grid, so the drive voltage's position in it, its
//     point and its fraction serve the plate voltage's antiderivative and the
//     plate current's lookup alike;
//   - the antiderivative at the previous drive voltage is the one computed in
//     the previous sample (or at rest), so a step of the anti-aliasing
//     quotient takes one antiderivative, not two;
//   - the two resistances the coupling capacitor's current sees, the inverse
//     and a tenth of the point spacing, are formed at build.
// A drive voltage outside the tables (or NaN) takes the tables' own lookup and
// antiderivative, which hold the end values.
struct TriodeStep {
    TriodeTransferTable plateVoltage;    // V, plate voltage less Vp0, over the drive voltage
    double* plateCurrent = nullptr;      // A, the plate current on the same grid, only read
    double lastPosition = 0.0;           // count - 1
    double nearlyEqual = 0.0;            // V, steps shorter than this take the midpoint
    double inverseStep = 0.0;            // 1 / spacing
    double quiescentCathode = 0.0;       // V, Vk0
    double cathodeFeed = 0.0;            // weight of the cathode voltage in the drive voltage
    double restPlateVoltage = 0.0;       // V
    double restPlateCurrent = 0.0;       // A
    double couplingCapResistance = 0.0;  // ohms, T / C of the coupling capacitor
    double conductingResistance = 0.0;   // ohms, a' alone, while the grid conducts
    double blockedResistance = 0.0;      // ohms, a' + Rg, while the grid is blocked
    double leakNodeGainConducting = 0.0; // grid-leak node above the cathode per volt of drive
    double cathodeCapGain = 0.0;         // ohms, T / Ck
    double cathodeDenominator = 1.0;     // 1 + T / (Ck Rk)

    double couplingCapVoltage = 0.0; // V, Q
    double cathodeAcVoltage = 0.0;   // V, vk
    double previousDrive = 0.0;      // V
    double previousArea = 0.0;       // V², antiderivative at previousDrive

    double restDrive = 0.0; // V, the drive voltage of a silent input at rest

    // Both capacitors discharged, the previous sample a silent one.
    void reset() {
        couplingCapVoltage = 0.0;
        cathodeAcVoltage = 0.0;
        previousDrive = restDrive;
        previousArea = antiderivative(plateVoltage, restDrive);
    }

    // The stage's output voltage for input voltage x: the plate's signal
    // voltage, inverted with respect to the input.
    template <PlateReading reading = PlateReading::kAntiAliased>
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
        const double offset = drive - plateVoltage.start;
        const double position = offset / plateVoltage.step;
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
                const double* volts = plateVoltage.values;
                const double* amperes = plateCurrent;
                current = amperes[k] + fraction * (amperes[k + 1] - amperes[k]);
                const double distance = fraction * plateVoltage.step;
                area = plateVoltage.integral[k] + distance * (volts[k] + 0.5 * fraction * (volts[k + 1] - volts[k]));
                inside = true;
            }
        }
        if (!inside) {
            area = antiderivative(plateVoltage, drive);
            current = lookup(plateCurrentTable(), drive);
        }

        double plate;
        if constexpr (reading == PlateReading::kAntiAliased) {
            const double difference = drive - previousDrive;
            plate = std::fabs(difference) < nearlyEqual ? midpointPlate(drive) : (area - previousArea) / difference;
        } else {
            plate = lookup(plateVoltage, drive);
        }
        previousDrive = drive;
        previousArea = area;
        const double out = plate - restPlateVoltage;

        // The current into the coupling capacitor: from the source through a'
        // and the grid leak while the grid is blocked; while it conducts,
        // through a' alone into the grid-leak node, which then sits at
        // Vk + u x leakNodeGainConducting. One division either way.
        const bool blocked = drive <= 0.0;
        const double pushing = blocked ? source : source - cathodeVoltage - drive * leakNodeGainConducting;
        const double resistance = blocked ? blockedResistance : conductingResistance;
        couplingCapVoltage += couplingCapResistance * (pushing / resistance);

        cathodeAcVoltage = (cathodeAcVoltage + cathodeCapGain * (current - restPlateCurrent)) / cathodeDenominator;
        return out;
    }

private:
    TriodeTransferTable plateCurrentTable() const {
        return {plateVoltage.start, plateVoltage.step, plateVoltage.count, plateCurrent, nullptr};
    }

    // The plate voltage curve halfway between the previous drive voltage and
    // this one, as lookup gives it.
    double midpointPlate(double drive) const {
        const double middle = (drive + previousDrive) / 2.0;
        const double position = (middle - plateVoltage.start) / plateVoltage.step;
        if (!(position > 0.0 && position < lastPosition))
            return lookup(plateVoltage, middle);
        const auto k = static_cast<std::int64_t>(position);
        const double fraction = position - static_cast<double>(k);
        const double* volts = plateVoltage.values;
        return volts[k] + fraction * (volts[k + 1] - volts[k]);
    }
};

} // namespace fernwick
