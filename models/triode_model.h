#pragma once

#include <cmath>
#include <cstdint>

namespace fernwick {

// Component values of one triode gain stage: the triode's current law (the
// Koren parameters mu, ex, kg1, kp, kvb), its DC bias circuit (supply, plate
// resistor, cathode resistor shared by cathodeShareCount equal sections) and
// the parts the run-time step models (AC load line, cathode bypass, input
// network, table range). Volts, amperes, ohms, farads.
//
// The built-in stages are kFirstStageConfig and kSecondStageConfig. Their
// gridConductionResistance is 0 here; a stage sets it to 2000 Ω, the grid
// current resistance of the parameter set (kGridConductionResistance), once
// its operating point is solved.
struct TriodeStageConfig {
    double mu = 0.0;                       // amplification factor
    double ex = 0.0;                       // exponent of the current law
    double kg1 = 0.0;                      // current scale
    double kp = 0.0;                       // knee parameter
    double kvb = 0.0;                      // V², knee term added to the plate voltage squared
    double supplyVoltage = 0.0;            // V, at the top of the plate resistor
    double plateResistor = 0.0;            // ohms
    double cathodeResistor = 0.0;          // ohms
    std::uint32_t cathodeShareCount = 1;   // sections whose equal quiescent currents share the cathode resistor
    double acLoadResistance = 0.0;         // ohms, slope of the AC load line through the operating point
    double cathodeCapacitor = 0.0;         // F, cathode bypass
    double seriesResistor = 0.0;           // ohms, in series with the coupling capacitor
    double couplingCapacitor = 0.0;        // F, input coupling
    double gridLeakResistor = 0.0;         // ohms, grid-leak node to ground
    double gridStopperResistor = 0.0;      // ohms, grid-leak node to grid
    double gridConductionResistance = 0.0; // ohms, grid to cathode while the grid conducts
    double tableHalfRange = 0.0;           // V, half-width of the tables' drive-voltage range
};

inline constexpr TriodeStageConfig kFirstStageConfig{.mu = 100.0,
                                                     .ex = 1.4,
                                                     .kg1 = 1060.0,
                                                     .kp = 600.0,
                                                     .kvb = 300.0,
                                                     .supplyVoltage = 410.0,
                                                     .plateResistor = 100000.0,
                                                     .cathodeResistor = 1500.0,
                                                     .cathodeShareCount = 1,
                                                     .acLoadResistance = 100000.0,
                                                     .cathodeCapacitor = 2.5e-5,
                                                     .seriesResistor = 0.0,
                                                     .couplingCapacitor = 1.0,
                                                     .gridLeakResistor = 1e6,
                                                     .gridStopperResistor = 68000.0,
                                                     .gridConductionResistance = 0.0,
                                                     .tableHalfRange = 20.0};

// The second stage's cathode resistor carries the quiescent current of two
// sections; its input sits behind 200 kΩ and a 1 GΩ grid leak.
inline constexpr TriodeStageConfig kSecondStageConfig{.mu = 100.0,
                                                      .ex = 1.4,
                                                      .kg1 = 1060.0,
                                                      .kp = 600.0,
                                                      .kvb = 300.0,
                                                      .supplyVoltage = 410.0,
                                                      .plateResistor = 100000.0,
                                                      .cathodeResistor = 820.0,
                                                      .cathodeShareCount = 2,
                                                      .acLoadResistance = 88000.0,
                                                      .cathodeCapacitor = 2.5e-5,
                                                      .seriesResistor = 200000.0,
                                                      .couplingCapacitor = 1.0,
                                                      .gridLeakResistor = 1e9,
                                                      .gridStopperResistor = 0.0,
                                                      .gridConductionResistance = 0.0,
                                                      .tableHalfRange = 40.0};

// Grid conduction resistance a stage takes once its operating point is solved.
inline constexpr double kGridConductionResistance = 2000.0;

// The one tolerance of every solve: amperes of residual current, and the
// relative width at which a bracket counts as closed.
inline constexpr double kSolverTolerance = 1e-12;

// Quiescent state of a stage: amperes and volts.
struct TriodeOperatingPoint {
    double plateCurrent = 0.0;
    double plateVoltage = 0.0;
    double cathodeVoltage = 0.0;
};

// The Koren triode law, plate current in amperes for plate-to-cathode voltage
// vpk and grid-to-cathode voltage vgk:
//   E1 = (vpk / kp) ln(1 + e^(kp (1/mu + vgk / sqrt(kvb + vpk²))))
//   Ip = 2 E1^ex / kg1, and 0 where E1 <= 0 or vpk <= 0.
// For an exponent above 40, ln(1 + e^a) is a to double precision, and the
// exponential and the logarithm are skipped. Never negative.
inline double korenPlateCurrent(const TriodeStageConfig& config, double vpk, double vgk) {
    if (vpk <= 0.0)
        return 0.0;
    const double a = config.kp * (1.0 / config.mu + vgk / std::sqrt(config.kvb + vpk * vpk));
    const double softplus = a > 40.0 ? a : std::log1p(std::exp(a));
    const double e1 = (vpk / config.kp) * softplus;
    if (e1 <= 0.0)
        return 0.0;
    return 2.0 * std::pow(e1, config.ex) / config.kg1;
}

// A zero of f, increasing over [lo, hi], by regula falsi with the Illinois
// rule: the function value at an end kept twice in a row is halved. Returns
// lo if f(lo) >= 0 (f(hi) is then not evaluated) and hi if f(hi) <= 0;
// otherwise the first point whose |f| is within the tolerance or at which the
// bracket is no wider than (|x| + 1) x tolerance, or, after 200 points, the
// middle of the last bracket. Always a number in [lo, hi] for finite f.
template <typename Function>
double solveBracketed(Function&& f, double lo, double hi, double tolerance) {
    double fl = f(lo);
    if (fl >= 0.0)
        return lo;
    double fh = f(hi);
    if (fh <= 0.0)
        return hi;
    enum class Kept { kNone, kLow, kHigh } kept = Kept::kNone;
    for (int iterations = 200;;) {
        const double x = (fh * lo - fl * hi) / (fh - fl);
        const double fx = f(x);
        if (std::fabs(fx) <= tolerance)
            return x;
        if (hi - lo <= (std::fabs(x) + 1.0) * tolerance)
            return x;
        if (fx >= 0.0) {
            // The low end survives once more.
            if (kept == Kept::kHigh)
                fl /= 2.0;
            hi = x;
            fh = fx;
            kept = Kept::kHigh;
        } else {
            if (kept == Kept::kLow)
                fh /= 2.0;
            lo = x;
            fl = fx;
            kept = Kept::kLow;
        }
        if (--iterations == 0)
            return (lo + hi) / 2.0;
    }
}

// The DC bias: the grid sits at 0 V through its leak, so the quiescent plate
// current I balances I = Ip(Vp - Vk, -Vk) with Vk = cathodeResistor x
// cathodeShareCount x I and Vp = supplyVoltage - plateResistor x I, solved
// over 0 <= I <= supplyVoltage / plateResistor.
TriodeOperatingPoint solveOperatingPoint(const TriodeStageConfig& config);

// Small-signal resistance seen into the plate at the operating point: the
// triode's plate resistance (central difference of the current law over
// ±0.01 V) in parallel with the 100 kΩ plate resistor. Ohms.
double outputResistance(const TriodeStageConfig& config, const TriodeOperatingPoint& operatingPoint);

} // namespace fernwick
