#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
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
// derived for one sample rate, the two tables it reads, and the values that
// carry from one sample to the next. Each record is declared once, over a
// lane type: TriodeStep holds one stage on doubles, TriodeStepPair two stages
// in the two lanes of Double2s, each lane its own stage, field by field.
//
// TriodeStage::build fills a TriodeStep and puts it at rest; the block loop
// copies it into locals for as long as a range lasts. The tables' arrays
// belong to the stage and are only read here. Both tables lie on one grid, so
// the step keeps the plate voltage table's description and the plate
// current's values alone: fewer values live through the loop.
//
// The step gives the value the plain reading of the tables would (lookup for
// the plate current, adaaValue for the plate voltage), bit for bit, with the
// work that would be repeated done once:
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

// The input network, the plate's rest and the cathode, as the stage's build
// derived them for one rate. Every field is a V, so that two stages' records
// interleave lane by lane (interleave, takeLane).
template <typename V>
struct TriodeStepConstants {
    V lastPosition{};           // count - 1; 0 where the shortcuts do not serve the grid
    V nearlyEqual{};            // V, steps shorter than this take the midpoint
    V inverseStep{};            // 1 / spacing
    V quiescentCathode{};       // V, Vk0
    V cathodeFeed{};            // weight of the cathode voltage in the drive voltage
    V restPlateVoltage{};       // V
    V restPlateCurrent{};       // A
    V couplingCapResistance{};  // ohms, T / C of the coupling capacitor
    V conductingResistance{};   // ohms, a' alone, while the grid conducts
    V blockedResistance{};      // ohms, a' + Rg, while the grid is blocked
    V leakNodeGainConducting{}; // grid-leak node above the cathode per volt of drive
    V cathodeCapGain{};         // ohms, T / Ck
    V cathodeDenominator{};     // 1 + T / (Ck Rk)
#if defined(__aarch64__)
    V inverseStepLow{}; // its low part, for the position without division
#endif

    // f on each field of the records r, all of this kind on one lane type or
    // another: what handles every field alike, as interleaving lanes does.
    template <typename F, typename... Records>
    static constexpr void eachField(F f, Records&... r) {
        f(r.lastPosition...);
        f(r.nearlyEqual...);
        f(r.inverseStep...);
        f(r.quiescentCathode...);
        f(r.cathodeFeed...);
        f(r.restPlateVoltage...);
        f(r.restPlateCurrent...);
        f(r.couplingCapResistance...);
        f(r.conductingResistance...);
        f(r.blockedResistance...);
        f(r.leakNodeGainConducting...);
        f(r.cathodeCapGain...);
        f(r.cathodeDenominator...);
#if defined(__aarch64__)
        f(r.inverseStepLow...);
#endif
    }
};

// What carries from one sample to the next.
template <typename V>
struct TriodeStepCarry {
    V couplingCapVoltage{}; // V, Q
    V cathodeAcVoltage{};   // V, vk
    V previousDrive{};      // V
    V previousArea{};       // V², antiderivative at previousDrive

    // f on each field of the records r, all of this kind on one lane type or
    // another: what handles every field alike, as interleaving lanes does.
    template <typename F, typename... Records>
    static constexpr void eachField(F f, Records&... r) {
        f(r.couplingCapVoltage...);
        f(r.cathodeAcVoltage...);
        f(r.previousDrive...);
        f(r.previousArea...);
    }
};

// A one-lane record's fields, counted: a field missing from eachField would
// leave the record larger than its count says.
template <template <typename> class Record>
constexpr std::size_t fieldCount() {
    std::size_t count = 0;
    Record<double> record;
    Record<double>::eachField([&count](double&) { ++count; }, record);
    return count;
}

// Two one-lane records of the same kind as one two-lane record, a in lane 0
// and b in lane 1; and one lane of a two-lane record into a one-lane one.
template <template <typename> class Record>
void interleave(Record<Double2>& both, const Record<double>& a, const Record<double>& b) {
    static_assert(sizeof(Record<double>) == fieldCount<Record>() * sizeof(double), "eachField names every field");
    Record<Double2>::eachField(
        [](Double2& lanes, const double& x, const double& y) {
            lanes = Double2{x, y};
        },
        both, a, b);
}

template <template <typename> class Record>
void takeLane(Record<double>& one, const Record<Double2>& both, int lane) {
    Record<double>::eachField([lane](double& x, const Double2& lanes) { x = lanes[lane]; }, one, both);
}

// The tables of a step's lanes: the plate voltage's, whose grid the plate
// current shares, and the plate current's values. One lane reads its grid
// from the table; two keep both lanes' grids side by side as well.
template <int lanes>
struct TriodeStepTables;

template <>
struct TriodeStepTables<1> {
    TriodeTransferTable plateVoltage[1]; // V, plate voltage less Vp0, over the drive voltage
    const double* plateCurrent[1] = {};  // A, the plate current on the same grid, only read

    double gridStart() const { return plateVoltage[0].start; }
    double gridStep() const { return plateVoltage[0].step; }
    TriodeTransferTable plateCurrentTable(int lane) const { return currentOn(plateVoltage[lane], plateCurrent[lane]); }

    // The plate current's values with the plate voltage's grid, for lookup.
    static TriodeTransferTable currentOn(const TriodeTransferTable& grid, const double* values) {
        return {grid.start, grid.step, grid.count, const_cast<double*>(values), nullptr};
    }
};

template <>
struct TriodeStepTables<2> {
    TriodeTransferTable plateVoltage[2];
    const double* plateCurrent[2] = {};
    Double2 start{}; // V, each lane's grid
    Double2 step{};

    Double2 gridStart() const { return start; }
    Double2 gridStep() const { return step; }
    TriodeTransferTable plateCurrentTable(int lane) const {
        return TriodeStepTables<1>::currentOn(plateVoltage[lane], plateCurrent[lane]);
    }
};

// The step's tables for each of its lanes, its constants and what it
// carries: the record triodeStep runs on.
template <typename V>
struct TriodeStepOf : TriodeStepTables<Lanes<V>::kCount>, TriodeStepConstants<V>, TriodeStepCarry<V> {};

// The step of one or two stages (below); a one-stage step takes its
// quotients by the per-rate divisors by reciprocal where reciprocal is true.
template <PlateReading reading, typename Step, bool reciprocal = kQuotientsByReciprocal>
typename Step::Value triodeStep(Step& s, typename Step::Value x);

// One stage's step.
struct TriodeStep : TriodeStepOf<double> {
    using Value = double;

#if defined(__aarch64__)
    // The divisors' reciprocals and their low parts, for the quotients by
    // reciprocal (above); only where the step takes them, so that no other
    // copy of the loop carries them.
    double inverseConductingResistance = 0.0; // 1 / conductingResistance
    double inverseBlockedResistance = 0.0;    // 1 / blockedResistance
    double inverseCathodeDenominator = 1.0;   // 1 / cathodeDenominator
    double inverseConductingResistanceLow = 0.0;
    double inverseBlockedResistanceLow = 0.0;
    double inverseCathodeDenominatorLow = 0.0;
    double reciprocalLeast = std::numeric_limits<double>::infinity(); // reciprocalLeastFor the three
#endif

    double restDrive = 0.0; // V, the drive voltage of a silent input at rest

    // Both capacitors discharged, the previous sample a silent one.
    void reset() {
        couplingCapVoltage = 0.0;
        cathodeAcVoltage = 0.0;
        previousDrive = restDrive;
        previousArea = antiderivative(plateVoltage[0], restDrive);
    }

    // The stage's output voltage for input voltage x: the plate's signal
    // voltage, inverted with respect to the input.
    template <PlateReading reading = PlateReading::kAntiAliased, bool reciprocal = kQuotientsByReciprocal>
    double process(double x) {
        return triodeStep<reading, TriodeStep, reciprocal>(*this, x);
    }
};

// Two stages' steps in the two lanes of one vector register. Every operation
// of triodeStep is then done once for both, the divisions among them, and
// each lane's value has the bits its stage's own step gives (the lanes'
// arithmetic is the same IEEE arithmetic; the tables are read lane by lane).
// The block loop runs stage 1 of a later sample in lane 0 beside stage 2 of
// an earlier one in lane 1: neither waits for the other.
struct TriodeStepPair : TriodeStepOf<Double2> {
    using Value = Double2;

    // The constants of a in lane 0 and of b in lane 1, and what they carry.
    static TriodeStepPair of(const TriodeStep& a, const TriodeStep& b) {
        TriodeStepPair pair;
        pair.plateVoltage[0] = a.plateVoltage[0];
        pair.plateVoltage[1] = b.plateVoltage[0];
        pair.plateCurrent[0] = a.plateCurrent[0];
        pair.plateCurrent[1] = b.plateCurrent[0];
        pair.start = Double2{a.gridStart(), b.gridStart()};
        pair.step = Double2{a.gridStep(), b.gridStep()};
        interleave<TriodeStepConstants>(pair, a, b);
        pair.carryFrom(a, b);
        return pair;
    }

    void carryFrom(const TriodeStep& a, const TriodeStep& b) { interleave<TriodeStepCarry>(*this, a, b); }

    void carryTo(TriodeStep& a, TriodeStep& b) const {
        takeLane<TriodeStepCarry>(a, *this, 0);
        takeLane<TriodeStepCarry>(b, *this, 1);
    }

    // Lane 0's stage's output for x[0], lane 1's for x[1].
    template <PlateReading reading = PlateReading::kAntiAliased>
    Double2 process(Double2 x) {
        return triodeStep<reading>(*this, x);
    }

private:
    TriodeStepConstants<Double2>& constants() { return *this; }
    TriodeStepCarry<Double2>& carry() { return *this; }
    const TriodeStepCarry<Double2>& carry() const { return *this; }
};

// The parts of the step, each written once for a lane type. On one lane
// they branch on whether the drive voltage lies inside the table and on a
// step short enough for the midpoint; on two, those conditions are per lane
// and select between values computed for both, and only what lies beyond the
// tables, or within an ulp of a point, takes the tables' own operations, lane
// by lane. The grid blocked or conducting is a select on either.
namespace triode_step {

// Reading the tables at the drive voltage: the plate voltage's
// antiderivative, returned, and the plate current, into current. The drive
// voltage's place in the grid is found as lookup and antiderivative both
// compute it. The point it lies after is found from a product with the
// inverse spacing, which comes within an ulp or so of the quotient long
// before it is known, so that the tables are read meanwhile; the quotient
// then proves the point right. Where the estimate lies outside the table (or
// below the least position the shortcuts serve), point 0 is read and the
// value thrown away.
template <typename Step, typename V>
inline V readTables(const Step& s, const V drive, V& current) {
    using L = Lanes<V>;
    const V zero{};
    V area;
    const V start = s.gridStart();
    const V spacing = s.gridStep();
    const V offset = drive - start;
    V position;
    if constexpr (kPositionWithoutDivision) {
        position = quotientByShortDivisor(offset, s.inverseStep, s.inverseStepLow);
    } else {
        position = offset / spacing;
    }
    const V estimate = offset * s.inverseStep;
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
                const double* volts = s.plateVoltage[0].values;
                const double* amperes = s.plateCurrent[0];
                current = amperes[k] + fraction * (amperes[k + 1] - amperes[k]);
                const double distance = fraction * spacing;
                area =
                    s.plateVoltage[0].integral[k] + distance * (volts[k] + 0.5 * fraction * (volts[k + 1] - volts[k]));
                inside = true;
            }
        }
        if (!inside) {
            // Beyond the tables (or NaN), or a position within an ulp of a
            // point: the tables' own operations, which hold the end values.
            area = antiderivative(s.plateVoltage[0], drive);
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
        const V currentAt = L::make([&](int i) { return s.plateCurrent[i][L::at(k, i)]; });
        const V currentAfter = L::make([&](int i) { return s.plateCurrent[i][L::at(k, i) + 1]; });
        const V voltsAt = L::make([&](int i) { return s.plateVoltage[i].values[L::at(k, i)]; });
        const V voltsAfter = L::make([&](int i) { return s.plateVoltage[i].values[L::at(k, i) + 1]; });
        const V integralAt = L::make([&](int i) { return s.plateVoltage[i].integral[L::at(k, i)]; });
        current = currentAt + fraction * (currentAfter - currentAt);
        const V distance = fraction * spacing;
        area = integralAt + distance * (voltsAt + 0.5 * fraction * (voltsAfter - voltsAt));
        if (!L::all(inside)) [[unlikely]] {
            area = L::make([&](int i) {
                return L::at(inside, i) ? L::at(area, i) : antiderivative(s.plateVoltage[i], L::at(drive, i));
            });
            current = L::make([&](int i) {
                return L::at(inside, i) ? L::at(current, i) : lookup(s.plateCurrentTable(i), L::at(drive, i));
            });
        }
    }

    return area;
}

// The plate: the mean of its curve over the step of the drive voltage from
// the previous sample's, from the antiderivatives' difference (area, at the
// drive voltage, and the previous one); for a step too short for that
// quotient, the curve at the step's middle. Or, read plainly, the curve at
// the drive voltage.
template <PlateReading reading, typename Step, typename V>
inline V plateMean(const Step& s, const V drive, const V area) {
    using L = Lanes<V>;
    const V zero{};
    const V start = s.gridStart();
    const V spacing = s.gridStep();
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
                    const double* volts = s.plateVoltage[0].values;
                    plate = volts[m] + midFraction * (volts[m + 1] - volts[m]);
                } else {
                    plate = lookup(s.plateVoltage[0], middle);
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
            const V midAt = L::make([&](int i) { return s.plateVoltage[i].values[L::at(m, i)]; });
            const V midAfter = L::make([&](int i) { return s.plateVoltage[i].values[L::at(m, i) + 1]; });
            plate = nearby ? midAt + midFraction * (midAfter - midAt) : quotient;
            if (!L::all(midWithin || !nearby)) [[unlikely]] {
                plate = L::make([&](int i) {
                    const bool held = L::at(nearby, i) && !L::at(midWithin, i);
                    return held ? lookup(s.plateVoltage[i], L::at(middle, i)) : L::at(plate, i);
                });
            }
        }
    } else {
        plate = L::make([&](int i) { return lookup(s.plateVoltage[i], L::at(drive, i)); });
    }
    return plate;
}

// The cathode: backward Euler on Ck dvk/dt = (ip - Ip0) - vk / Rk.
template <bool byReciprocal, typename Step, typename V>
inline V cathodeAfter(const Step& s, V current) {
    const V numerator = s.cathodeAcVoltage + s.cathodeCapGain * (current - s.restPlateCurrent);
    if constexpr (byReciprocal)
        return quotientByReciprocal(numerator, s.cathodeDenominator, s.inverseCathodeDenominator,
                                    s.inverseCathodeDenominatorLow, s.reciprocalLeast);
    else
        return numerator / s.cathodeDenominator;
}

// The coupling capacitor's charge this sample: the current into it from the
// source through a' and the grid leak while the grid is blocked; while it
// conducts, through a' alone into the grid-leak node, which then sits at
// Vk + u x leakNodeGainConducting. One division either way.
template <bool byReciprocal, typename Step, typename V>
inline V couplingCharge(const Step& s, V source, V cathodeVoltage, V drive) {
    const auto blocked = drive <= V{};
    const V pushing = blocked ? source : source - cathodeVoltage - drive * s.leakNodeGainConducting;
    const V resistance = blocked ? s.blockedResistance : s.conductingResistance;
    if constexpr (byReciprocal) {
        const double conductance = blocked ? s.inverseBlockedResistance : s.inverseConductingResistance;
        const double conductanceLow = blocked ? s.inverseBlockedResistanceLow : s.inverseConductingResistanceLow;
        return s.couplingCapResistance *
               quotientByReciprocal(pushing, resistance, conductance, conductanceLow, s.reciprocalLeast);
    } else {
        return s.couplingCapResistance * (pushing / resistance);
    }
}

} // namespace triode_step

// The step itself: the input network's drive voltage, the tables read there,
// the plate, then the cathode and the coupling capacitor for the next sample.
template <PlateReading reading, typename Step, bool reciprocal>
typename Step::Value triodeStep(Step& s, const typename Step::Value x) {
    using V = typename Step::Value;
    using L = Lanes<V>;
    const V cathodeVoltage = s.cathodeAcVoltage + s.quiescentCathode;
    const V source = x - s.couplingCapVoltage;
    const V drive = source - cathodeVoltage * s.cathodeFeed;

    constexpr bool byReciprocal = reciprocal && L::kCount == 1;
    V current;
    const V area = triode_step::readTables(s, drive, current);

    const V plate = triode_step::plateMean<reading>(s, drive, area);
    s.previousDrive = drive;
    s.previousArea = area;
    const V out = plate - s.restPlateVoltage;

    s.couplingCapVoltage += triode_step::couplingCharge<byReciprocal>(s, source, cathodeVoltage, drive);
    s.cathodeAcVoltage = triode_step::cathodeAfter<byReciprocal>(s, current);
    return out;
}

} // namespace fernwick
