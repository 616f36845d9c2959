#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "models/triode_tables.h"
#include "numerics/exact_quotient.h"
#include "numerics/lanes.h"

namespace fernwick {

// How the run-time step reads the plate voltage: anti-aliased over each step
// of the drive voltage, as the plug-in always plays; or the plain curve at the
// drive voltage, which exists only to measure what the anti-aliasing buys.
enum class PlateReading { kAntiAliased, kPlain };

// Whether the one-stage step takes its quotients by a per-rate divisor by
// reciprocal. On 64-bit Arm, where the fused multiply-add is a base
// instruction and an out-of-order core's divider is not pipelined: the four
// operations of each quotient overlap where the divisions would queue. Not on x86-64: its
// divider is pipelined, the division is one instruction against four, and the
// copy of the loop built without FMA would call the library's fma. The paired
// form for the in-order cores keeps its divisions: one division serves its
// two lanes, and the reciprocal's longer chain of dependent operations would
// cost those cores more than the division's wait; so do the paired loop's
// one-stage steps at the ends of a range, which take the third argument
// false. (The grid position is found without a division in either form:
// kPositionWithoutDivision.)
#if defined(__aarch64__)
inline constexpr bool kQuotientsByReciprocal = true;
#else
inline constexpr bool kQuotientsByReciprocal = false;
#endif

// The step of one or two stages (below); a one-stage step takes its
// quotients by the per-rate divisors by reciprocal where reciprocal is true.
template <PlateReading reading, typename Step, bool reciprocal = kQuotientsByReciprocal>
typename Step::Value triodeStep(Step& s, typename Step::Value x);

// Whether the step finds the drive voltage's position in the grid, offset /
// spacing, without a division: on 64-bit Arm, where the fused multiply-add
// is a base instruction; the division is the longest wait of the in-order
// cores and, not pipelined, the queue of the out-of-order ones. Not on
// x86-64, whose divider is pipelined, and whose copy of the loop built
// without FMA would call the library's fma.
#if defined(__aarch64__)
inline constexpr bool kPositionWithoutDivision = true;
#else
inline constexpr bool kPositionWithoutDivision = false;
#endif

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
    double lastPosition = 0.0;           // count - 1; 0 where the shortcuts do not serve the grid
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
#if defined(__aarch64__)
    // The divisors' reciprocals, for the quotients by reciprocal and the
    // position without division (above); only where the step takes them, so
    // that no other copy of the loop carries them.
    double inverseConductingResistance = 0.0; // 1 / conductingResistance
    double inverseBlockedResistance = 0.0;    // 1 / blockedResistance
    double inverseCathodeDenominator = 1.0;   // 1 / cathodeDenominator
    double inverseStepLow = 0.0;              // the reciprocals' low parts
    double inverseConductingResistanceLow = 0.0;
    double inverseBlockedResistanceLow = 0.0;
    double inverseCathodeDenominatorLow = 0.0;
    double reciprocalLeast = std::numeric_limits<double>::infinity(); // reciprocalLeastFor the three
#endif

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
    template <PlateReading reading = PlateReading::kAntiAliased, bool reciprocal = kQuotientsByReciprocal>
    double process(double x) {
        return triodeStep<reading, TriodeStep, reciprocal>(*this, x);
    }

    // What triodeStep reads of the tables, for its one lane.
    using Value = double;
    double gridStart() const { return plateVoltage.start; }
    double gridStep() const { return plateVoltage.step; }
    const TriodeTransferTable& plateVoltageTable(int) const { return plateVoltage; }
    const double* plateCurrentValues(int) const { return plateCurrent; }
    TriodeTransferTable plateCurrentTable(int) const {
        return {plateVoltage.start, plateVoltage.step, plateVoltage.count, plateCurrent, nullptr};
    }
};

// Two stages' steps in the two lanes of one vector register, each lane its
// own stage: its constants, its tables and the values it carries. Every
// operation of triodeStep is then done once for both, the divisions among
// them, and each lane's value has the bits its stage's own step gives (the
// lanes' arithmetic is the same IEEE arithmetic; the tables are read lane by
// lane). The block loop runs stage 1 of a later sample in lane 0 beside
// stage 2 of an earlier one in lane 1: neither waits for the other.
struct TriodeStepPair {
    using Value = Double2;

    TriodeTransferTable plateVoltage[2];
    const double* plateCurrent[2] = {};
    Double2 start{}, step{}; // V, each lane's table grid
    Double2 lastPosition{}, nearlyEqual{}, inverseStep{}, quiescentCathode{}, cathodeFeed{};
    Double2 restPlateVoltage{}, restPlateCurrent{}, couplingCapResistance{}, conductingResistance{};
    Double2 blockedResistance{}, leakNodeGainConducting{}, cathodeCapGain{}, cathodeDenominator{};

#if defined(__aarch64__)
    Double2 inverseStepLow{};
#endif

    Double2 couplingCapVoltage{}, cathodeAcVoltage{}, previousDrive{}, previousArea{};

    // The constants of a in lane 0 and of b in lane 1; the carried values are
    // taken by carryFrom.
    static TriodeStepPair of(const TriodeStep& a, const TriodeStep& b) {
        TriodeStepPair pair;
        pair.plateVoltage[0] = a.plateVoltage;
        pair.plateVoltage[1] = b.plateVoltage;
        pair.plateCurrent[0] = a.plateCurrent;
        pair.plateCurrent[1] = b.plateCurrent;
        pair.start = Double2{a.plateVoltage.start, b.plateVoltage.start};
        pair.step = Double2{a.plateVoltage.step, b.plateVoltage.step};
        pair.lastPosition = Double2{a.lastPosition, b.lastPosition};
        pair.nearlyEqual = Double2{a.nearlyEqual, b.nearlyEqual};
        pair.inverseStep = Double2{a.inverseStep, b.inverseStep};
        pair.quiescentCathode = Double2{a.quiescentCathode, b.quiescentCathode};
        pair.cathodeFeed = Double2{a.cathodeFeed, b.cathodeFeed};
        pair.restPlateVoltage = Double2{a.restPlateVoltage, b.restPlateVoltage};
        pair.restPlateCurrent = Double2{a.restPlateCurrent, b.restPlateCurrent};
        pair.couplingCapResistance = Double2{a.couplingCapResistance, b.couplingCapResistance};
        pair.conductingResistance = Double2{a.conductingResistance, b.conductingResistance};
        pair.blockedResistance = Double2{a.blockedResistance, b.blockedResistance};
        pair.leakNodeGainConducting = Double2{a.leakNodeGainConducting, b.leakNodeGainConducting};
        pair.cathodeCapGain = Double2{a.cathodeCapGain, b.cathodeCapGain};
        pair.cathodeDenominator = Double2{a.cathodeDenominator, b.cathodeDenominator};
#if defined(__aarch64__)
        pair.inverseStepLow = Double2{a.inverseStepLow, b.inverseStepLow};
#endif
        pair.carryFrom(a, b);
        return pair;
    }

    void carryFrom(const TriodeStep& a, const TriodeStep& b) {
        couplingCapVoltage = Double2{a.couplingCapVoltage, b.couplingCapVoltage};
        cathodeAcVoltage = Double2{a.cathodeAcVoltage, b.cathodeAcVoltage};
        previousDrive = Double2{a.previousDrive, b.previousDrive};
        previousArea = Double2{a.previousArea, b.previousArea};
    }

    void carryTo(TriodeStep& a, TriodeStep& b) const {
        a.couplingCapVoltage = couplingCapVoltage[0];
        a.cathodeAcVoltage = cathodeAcVoltage[0];
        a.previousDrive = previousDrive[0];
        a.previousArea = previousArea[0];
        b.couplingCapVoltage = couplingCapVoltage[1];
        b.cathodeAcVoltage = cathodeAcVoltage[1];
        b.previousDrive = previousDrive[1];
        b.previousArea = previousArea[1];
    }

    // Lane 0's stage's output for x[0], lane 1's for x[1].
    template <PlateReading reading = PlateReading::kAntiAliased>
    Double2 process(Double2 x) {
        return triodeStep<reading>(*this, x);
    }

    Double2 gridStart() const { return start; }
    Double2 gridStep() const { return step; }
    const TriodeTransferTable& plateVoltageTable(int lane) const { return plateVoltage[lane]; }
    const double* plateCurrentValues(int lane) const { return plateCurrent[lane]; }
    TriodeTransferTable plateCurrentTable(int lane) const {
        const TriodeTransferTable& grid = plateVoltage[lane];
        return {grid.start, grid.step, grid.count, const_cast<double*>(plateCurrent[lane]), nullptr};
    }
};

// The step itself, written once for a lane type: a TriodeStep's one stage on
// doubles, a TriodeStepPair's two on Double2s. Per lane it gives the value the
// plain reading of the tables would (lookup for the plate current, adaaValue
// for the plate voltage), bit for bit, with the work that would be repeated
// done once, as TriodeStep tells. On one lane it branches on whether the drive
// voltage lies inside the table and on a step short enough for the midpoint;
// on two, those conditions are per lane and select between values computed
// for both, and only what lies beyond the tables, or within an ulp of a
// point, takes the tables' own operations, lane by lane. The grid blocked or
// conducting is a select on either.
template <PlateReading reading, typename Step, bool reciprocal>
typename Step::Value triodeStep(Step& s, const typename Step::Value x) {
    using V = typename Step::Value;
    using L = Lanes<V>;
    const V zero{};
    const V cathodeVoltage = s.cathodeAcVoltage + s.quiescentCathode;
    const V source = x - s.couplingCapVoltage;
    const V drive = source - cathodeVoltage * s.cathodeFeed;

    // The drive voltage's place in the grid, as lookup and antiderivative
    // both compute it. The point it lies after is found from a product with
    // the inverse spacing, which comes within an ulp or so of the quotient
    // long before it is known, so that the tables are read meanwhile; the
    // quotient then proves the point right. Where the estimate lies outside
    // the table (or below the least position the shortcuts serve), point 0 is
    // read and the value thrown away.
    const V start = s.gridStart();
    const V spacing = s.gridStep();
    const V offset = drive - start;
    constexpr bool byReciprocal = reciprocal && L::kCount == 1;
    V position;
    if constexpr (kPositionWithoutDivision) {
        position = quotientByShortDivisor(offset, s.inverseStep, s.inverseStepLow);
    } else {
        position = offset / spacing;
    }
    const V estimate = offset * s.inverseStep;
    V area;
    V current;
    if constexpr (L::kCount == 1) {
        // One stage: a branch, which an in-order core predicts and an
        // out-of-order one runs past, costs less than reading both ways.
        bool inside = false;
        // Without the division, from the first point on (quotientByShortDivisor).
        if ((kPositionWithoutDivision ? estimate >= 1.0 : estimate > 0.0) && estimate < s.lastPosition) {
            // The quotient is then a positive number a few ulps from the
            // estimate at most, which converts; the point is right when the
            // quotient lies after it too.
            const auto k = static_cast<std::int64_t>(estimate);
            if (static_cast<std::int64_t>(position) == k) {
                const double fraction = position - static_cast<double>(k);
                const double* volts = s.plateVoltageTable(0).values;
                const double* amperes = s.plateCurrentValues(0);
                current = amperes[k] + fraction * (amperes[k + 1] - amperes[k]);
                const double distance = fraction * spacing;
                area = s.plateVoltageTable(0).integral[k] +
                       distance * (volts[k] + 0.5 * fraction * (volts[k + 1] - volts[k]));
                inside = true;
            }
        }
        if (!inside) {
            // Beyond the tables (or NaN), or a position within an ulp of a
            // point: the tables' own operations, which hold the end values.
            area = antiderivative(s.plateVoltageTable(0), drive);
            current = lookup(s.plateCurrentTable(0), drive);
        }
    } else {
        // Two stages: each lane's conditions select between values computed
        // for both. Where the estimate lies outside the table, point 0 is
        // read and the value thrown away.
        const auto within = estimate > zero && estimate < s.lastPosition;
        const typename L::Index k = L::toIndex(within ? estimate : zero);
        // Without the division, from the first point on: a point k > 0, which
        // an integer compare gives without another constant.
        const typename L::Index first{};
        const auto inside =
            (kPositionWithoutDivision ? k > first : within) && L::toIndex(within ? position : zero) == k;
        const V fraction = position - L::toValue(k);
        const V currentAt = L::make([&](int i) { return s.plateCurrentValues(i)[L::at(k, i)]; });
        const V currentAfter = L::make([&](int i) { return s.plateCurrentValues(i)[L::at(k, i) + 1]; });
        const V voltsAt = L::make([&](int i) { return s.plateVoltageTable(i).values[L::at(k, i)]; });
        const V voltsAfter = L::make([&](int i) { return s.plateVoltageTable(i).values[L::at(k, i) + 1]; });
        const V integralAt = L::make([&](int i) { return s.plateVoltageTable(i).integral[L::at(k, i)]; });
        current = currentAt + fraction * (currentAfter - currentAt);
        const V distance = fraction * spacing;
        area = integralAt + distance * (voltsAt + 0.5 * fraction * (voltsAfter - voltsAt));
        if (!L::all(inside)) [[unlikely]] {
            area = L::make([&](int i) {
                return L::at(inside, i) ? L::at(area, i) : antiderivative(s.plateVoltageTable(i), L::at(drive, i));
            });
            current = L::make([&](int i) {
                return L::at(inside, i) ? L::at(current, i) : lookup(s.plateCurrentTable(i), L::at(drive, i));
            });
        }
    }

    V plate;
    if constexpr (reading == PlateReading::kAntiAliased) {
        // The mean of the curve over the step of the drive voltage, or for a
        // step too short for that quotient, the curve at the step's middle.
        // One division serves both: the integrals' difference over the step,
        // or the middle's position in the grid.
        const V difference = drive - s.previousDrive;
        const V middle = (drive + s.previousDrive) / 2.0;
        if constexpr (L::kCount == 1) {
            // One stage: the short step is rare, and a branch around it keeps
            // the one division its case needs.
            if (std::fabs(difference) < s.nearlyEqual) {
                double midPosition;
                if constexpr (kPositionWithoutDivision) {
                    midPosition = quotientByShortDivisor(middle - start, s.inverseStep, s.inverseStepLow);
                } else {
                    midPosition = (middle - start) / spacing;
                }
                if ((kPositionWithoutDivision ? midPosition >= 1.0 : midPosition > 0.0) &&
                    midPosition < s.lastPosition) {
                    const auto m = static_cast<std::int64_t>(midPosition);
                    const double midFraction = midPosition - static_cast<double>(m);
                    const double* volts = s.plateVoltageTable(0).values;
                    plate = volts[m] + midFraction * (volts[m + 1] - volts[m]);
                } else {
                    plate = lookup(s.plateVoltageTable(0), middle);
                }
            } else {
                plate = (area - s.previousArea) / difference;
            }
        } else {
            // Two stages: one division serves both cases, the integrals'
            // difference over the step or the middle's position in the grid.
            const auto nearby = L::magnitude(difference) < s.nearlyEqual;
            const V quotient = (nearby ? middle - start : area - s.previousArea) / (nearby ? spacing : difference);
            const auto midWithin = nearby && quotient > zero && quotient < s.lastPosition;
            const typename L::Index m = L::toIndex(midWithin ? quotient : zero);
            const V midFraction = quotient - L::toValue(m);
            const V midAt = L::make([&](int i) { return s.plateVoltageTable(i).values[L::at(m, i)]; });
            const V midAfter = L::make([&](int i) { return s.plateVoltageTable(i).values[L::at(m, i) + 1]; });
            plate = nearby ? midAt + midFraction * (midAfter - midAt) : quotient;
            if (!L::all(midWithin || !nearby)) [[unlikely]] {
                plate = L::make([&](int i) {
                    const bool held = L::at(nearby, i) && !L::at(midWithin, i);
                    return held ? lookup(s.plateVoltageTable(i), L::at(middle, i)) : L::at(plate, i);
                });
            }
        }
    } else {
        plate = L::make([&](int i) { return lookup(s.plateVoltageTable(i), L::at(drive, i)); });
    }
    s.previousDrive = drive;
    s.previousArea = area;
    const V out = plate - s.restPlateVoltage;

    // The current into the coupling capacitor: from the source through a' and
    // the grid leak while the grid is blocked; while it conducts, through a'
    // alone into the grid-leak node, which then sits at
    // Vk + u x leakNodeGainConducting. One division either way.
    const auto blocked = drive <= zero;
    const V pushing = blocked ? source : source - cathodeVoltage - drive * s.leakNodeGainConducting;
    const V resistance = blocked ? s.blockedResistance : s.conductingResistance;
    const V cathodeNumerator = s.cathodeAcVoltage + s.cathodeCapGain * (current - s.restPlateCurrent);
    if constexpr (byReciprocal) {
        const double conductance = blocked ? s.inverseBlockedResistance : s.inverseConductingResistance;
        const double conductanceLow = blocked ? s.inverseBlockedResistanceLow : s.inverseConductingResistanceLow;
        s.couplingCapVoltage += s.couplingCapResistance * quotientByReciprocal(pushing, resistance, conductance,
                                                                               conductanceLow, s.reciprocalLeast);
        s.cathodeAcVoltage = quotientByReciprocal(cathodeNumerator, s.cathodeDenominator, s.inverseCathodeDenominator,
                                                  s.inverseCathodeDenominatorLow, s.reciprocalLeast);
    } else {
        s.couplingCapVoltage += s.couplingCapResistance * (pushing / resistance);
        s.cathodeAcVoltage = cathodeNumerator / s.cathodeDenominator;
    }
    return out;
}

} // namespace fernwick
