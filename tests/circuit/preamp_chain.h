#pragma once

// The whole preamp as one netlist, from stage 1's input to the plug-in's
// output (v(final), the output coupling's voltage times 1/16), in two forms
// and any mixture of them: as the plug-in separates its parts, each driving
// the next through a buffer, and as the parts are wired in the circuit.

#include <string>

#include "engine/bright_network.h"
#include "engine/controls.h"
#include "engine/output_coupling.h"
#include "engine/pot_taper.h"
#include "models/triode_model.h"
#include "tests/circuit/circuit_netlist.h"

namespace fernwick::circuit {

// The knobs of one setting, in the host's units.
struct Setting {
    const char* name;
    float bass, mid, treble, gain, bright;
};

// Which of the plug-in's separations the netlist undoes. Each false is how
// the plug-in plays the circuit; each true is the wire the circuit has.
struct Connections {
    // A conducting grid's current flows through the cathode resistor, as it
    // does in the tube; the plug-in's cathode carries the plate current alone.
    bool gridCurrentInCathode = false;
    // Stage 1's plate drives the tone stack itself, loaded by it, in place of
    // an unloaded plate whose swing reaches the tone stack through the
    // stage's small-signal output resistance.
    bool toneStackOnFirstPlate = false;
    // The volume pot and its bright capacitor hang on the tone stack's
    // output, and are its load; their source is whatever the tone stack
    // presents at each frequency. The plug-in loads the tone stack with a
    // plain 1 MΩ, applies the pot's ratio to its output, and feeds the bright
    // path from a fixed 25 kΩ.
    bool potOnToneStack = false;
    // Stage 2's input network (the series resistor into the grid leak) hangs
    // on the pot's wiper, in place of a buffered copy of the wiper's voltage.
    bool secondGridOnWiper = false;
    // The output coupling capacitor and its 1 MΩ load hang on stage 2's
    // plate beside the rest of its AC load, in place of a buffered copy of
    // the plate's swing.
    bool outputOnSecondPlate = false;
};

inline constexpr Connections kAsThePluginPlaysIt{};
inline constexpr Connections kAsWired{true, true, true, true, true};

// `source` is stage 1's input from node in1 to ground, e.g. "VIN1 in1 0 dc 0
// ac 1" or a sine. The pot's ratio is the plug-in's volume factor and boost
// in the separated form; wired, it is the pot's own wiper fraction (the same
// up to gain 9.97; the boost beyond 10 has no wiring).
inline std::string preampChain(const Setting& setting, const Connections& wiring, const std::string& source) {
    const TriodeOperatingPoint first = solveOperatingPoint(kFirstStageConfig);
    const TriodeOperatingPoint second = solveOperatingPoint(kSecondStageConfig);
    const float gain = gainFraction(setting.gain);
    BrightNetwork bright;
    bright.updateFromGain(gain);
    const double f = bright.wiperFraction;
    const double volume = volumeFactor(gain) * boostFactor(gain);
    const bool brightOn = switchPosition(setting.bright) > 0.5f;

    std::string text = source + "\n";
    text += stageAtRest(kFirstStageConfig, 1, wiring.gridCurrentInCathode);
    text += "CIN1 in1 l1 " + number(kFirstStageConfig.couplingCapacitor) + "\n";
    text += "CK1 k1 0 " + number(kFirstStageConfig.cathodeCapacitor) + "\n";

    ToneStackComponents stack;
    stack.sourceResistance = outputResistance(kFirstStageConfig, first);
    stack.loadResistance = bright.potResistance;
    const double t = potTaper(knobFraction(setting.treble));
    const double m = potTaper(knobFraction(setting.mid));
    const double l = potTaper(knobFraction(setting.bass));
    if (wiring.toneStackOnFirstPlate) {
        text += "VJOIN1 p1a in 0\n";
    } else {
        text += "EIN src 0 p1a 0 1\nRSRC src in " + number(stack.sourceResistance) + "\n";
    }
    text += toneStackNetwork(stack, t, m, l, !wiring.potOnToneStack);

    // The pot's wiper, node wiper, as stage 2's input network sees it.
    if (wiring.potOnToneStack) {
        text += "RPT out wiper " + number((1.0 - f) * bright.potResistance) + "\n";
        text += "RPL wiper 0 " + number(f * bright.potResistance) + "\n";
        if (brightOn)
            text += "CB out wiper " + number(bright.brightCapacitance) + "\n";
    } else {
        // The bright path on a copy of the tone stack's output, its lift
        // normalised to the divider's DC ratio and added to the direct path.
        const double dcRatio = f * bright.potResistance / (bright.potResistance + bright.sourceResistance);
        text += "EBS bsrc 0 out 0 1\nRBS bsrc btop " + number(bright.sourceResistance) + "\nRBT btop bwiper " +
                number((1.0 - f) * bright.potResistance) + "\nCB btop bwiper " + number(bright.brightCapacitance) +
                "\nRBL bwiper 0 " + number(f * bright.potResistance) + "\n";
        const std::string mix = brightOn ? "v(bwiper)/" + number(dcRatio) : "v(out)";
        text += "BVOL wiper 0 V=" + number(volume) + "*" + mix + "\n";
    }

    TriodeStageConfig two = kSecondStageConfig;
    two.cathodeShareCount = 1; // the other section as a constant current, below
    text += stageAtRest(two, 2, wiring.gridCurrentInCathode);
    text += "IOTHER 0 k2 " + number(second.plateCurrent) + "\n";
    if (!wiring.secondGridOnWiper || !wiring.potOnToneStack)
        text += "EIN2 in2 0 wiper 0 1\n";
    else
        text += "VJOIN2 wiper in2 0\n";
    text += "RSER2 in2 c2 " + number(kSecondStageConfig.seriesResistor) + "\nCIN2 c2 l2 " +
            number(kSecondStageConfig.couplingCapacitor) + "\nCK2 k2 0 " + number(kSecondStageConfig.cathodeCapacitor) +
            "\n";
    // The rest of stage 2's AC load, beside its plate resistor, through a
    // blocking capacitor: together the acLoadResistance the plug-in uses.
    const double rest = 1.0 / (1.0 / kSecondStageConfig.acLoadResistance - 1.0 / kSecondStageConfig.plateResistor);
    text += "RAC2 p2a ac2 " + number(rest) + "\nCAC2 ac2 0 1e6\n";
    if (wiring.outputOnSecondPlate)
        text += "CC p2a cout " + number(OutputCoupling::kCapacitor) + "\n";
    else
        text += "EOUT2 b2 0 p2a 0 1\nCC b2 cout " + number(OutputCoupling::kCapacitor) + "\n";
    text += "RC cout 0 " + number(OutputCoupling::kLoad) + "\nEFINAL final 0 cout 0 0.0625\n";
    return text;
}

} // namespace fernwick::circuit
