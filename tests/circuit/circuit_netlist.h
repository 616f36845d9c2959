#pragma once

// The preamp's circuit as the plug-in idealises it, written as an ngspice
// netlist from the very constants the plug-in is built from, so that a
// changed component value changes the plug-in and the circuit alike.

#include <cstdio>
#include <string>

#include "models/tone_stack_analog.h"
#include "models/triode_model.h"

namespace fernwick::circuit {

// "%.17g": every double written so that ngspice reads back the same value.
inline std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The Koren current law between plate and cathode, as korenPlateCurrent
// writes it: 2 E1^ex / kg1 where E1 > 0, else nothing. pwr(x, y) is
// sign(x) |x|^y, so (1 + sgn(E1)) pwr(E1, ex) is 2 E1^ex or 0; a plate below
// its cathode makes E1 negative, as the plug-in's vpk <= 0 case does.
inline std::string koren(const TriodeStageConfig& c, const std::string& plate, const std::string& grid,
                         const std::string& cathode) {
    const std::string vpk = "v(" + plate + "," + cathode + ")";
    const std::string vgk = "v(" + grid + "," + cathode + ")";
    const std::string a =
        number(c.kp) + "*(" + number(1.0 / c.mu) + "+" + vgk + "/sqrt(" + number(c.kvb) + "+" + vpk + "*" + vpk + "))";
    const std::string e1 = "(" + vpk + "/" + number(c.kp) + ")*ln(1+exp(" + a + "))";
    return "(1+sgn(" + e1 + "))*pwr(" + e1 + "," + number(c.ex) + ")/" + number(c.kg1);
}

// One triode section: its plate resistor from the supply, the plate current
// through a 0 V source (so ngspice reports it) and the grid conducting
// through kGridConductionResistance once the grid rises above the cathode.
// The tube's grid current flows into its cathode; the plug-in's stage holds
// the cathode at what the plate current alone makes of it, which is the grid
// current returned to ground instead (gridCurrentInCathode false).
inline std::string section(const TriodeStageConfig& c, const std::string& name, const std::string& grid,
                           const std::string& cathode, bool gridCurrentInCathode) {
    const std::string plate = "p" + name;
    std::string text;
    text += "VS" + name + " s" + name + " 0 " + number(c.supplyVoltage) + "\n";
    text += "RP" + name + " s" + name + " m" + name + " " + number(c.plateResistor) + "\n";
    text += "VM" + name + " m" + name + " " + plate + " 0\n";
    text += "BT" + name + " " + plate + " " + cathode + " I=" + koren(c, plate, grid, cathode) + "\n";
    text += "BG" + name + " " + grid + " " + (gridCurrentInCathode ? cathode : "0") + " I=(v(" + grid + "," + cathode +
            ")>0)?v(" + grid + "," + cathode + ")/" + number(kGridConductionResistance) + ":0\n";
    return text;
}

// A stage at rest: the input network's grid leak to ground and the grid
// stopper to the grid, the cathode resistor shared by cathodeShareCount equal
// sections (the others drawn as copies of the first, which is what the
// plug-in's equal quiescent currents mean). Nodes p<n>a, k<n>, the grid g<n>
// (l<n> where there is no stopper), and the plate current i(vm<n>a).
inline std::string stageAtRest(const TriodeStageConfig& c, int n, bool gridCurrentInCathode = false) {
    const std::string id = std::to_string(n);
    const std::string leak = "l" + id;
    // Without a grid stopper the grid is the grid-leak node itself.
    const std::string grid = c.gridStopperResistor > 0.0 ? "g" + id : leak;
    const std::string cathode = "k" + id;
    std::string text;
    text += "RL" + id + " " + leak + " 0 " + number(c.gridLeakResistor) + "\n";
    if (grid != leak)
        text += "RS" + id + " " + leak + " " + grid + " " + number(c.gridStopperResistor) + "\n";
    text += "RK" + id + " " + cathode + " 0 " + number(c.cathodeResistor) + "\n";
    for (std::uint32_t s = 0; s < c.cathodeShareCount; ++s)
        text += section(c, id + static_cast<char>('a' + s), grid, cathode, gridCurrentInCathode);
    return text;
}

// The tone stack's network at tapered positions t, m, l, from node `in` to
// node `out`, with the nodes named as in ToneStackComponents; loaded as the
// engine loads it (its load resistance from out to ground) unless `loaded`
// is false, where whatever follows is its load.
inline std::string toneStackNetwork(const ToneStackComponents& k, double t, double m, double l, bool loaded = true) {
    // A pot's end is a short in the plug-in's formulas; a milliohm stands in.
    const auto r = [](double value) { return number(value > 1e-3 ? value : 1e-3); };
    std::string text;
    text += "C1 in top " + number(k.trebleCapacitance) + "\n";
    text += "RTA top out " + r((1.0 - t) * k.treblePotResistance) + "\n";
    text += "RTB out low " + r(t * k.treblePotResistance) + "\n";
    text += "RB low midtop " + r(l * k.bassPotResistance) + "\n";
    text += "RMA midtop midwiper " + r((1.0 - m) * k.midPotResistance) + "\n";
    text += "RMB midwiper 0 " + r(m * k.midPotResistance) + "\n";
    text += "R4 in slope " + number(k.slopeResistance) + "\n";
    text += "C2 slope low " + number(k.bassCapacitance) + "\n";
    text += "C3 slope midwiper " + number(k.midCapacitance) + "\n";
    if (loaded)
        text += "RLOAD out 0 " + number(k.loadResistance) + "\n";
    return text;
}

// The tone stack driven by a 1 V AC source through its source resistance;
// the output is v(out).
inline std::string toneStack(const ToneStackComponents& k, double t, double m, double l) {
    const auto r = [](double value) { return number(value > 1e-3 ? value : 1e-3); };
    return "VIN src 0 dc 0 ac 1\nRSRC src in " + r(k.sourceResistance) + "\n" + toneStackNetwork(k, t, m, l);
}

} // namespace fernwick::circuit
