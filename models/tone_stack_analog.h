#pragma once

#include <limits>

namespace fernwick {

// Component values of the passive three-knob tone stack between the first
// triode stage and the volume pot. The defaults are the built-in circuit,
// driven by an ideal source into an open load; the engine sets the source
// resistance (the first stage's output resistance) and the load (the volume
// pot) before the first computation.
struct ToneStackComponents {
    double treblePotResistance = 250000.0; // ohms, treble pot, whole track
    double bassPotResistance = 250000.0;   // ohms, bass pot as a variable resistor
    double midPotResistance = 10000.0;     // ohms, mid pot, whole track
    double slopeResistance = 100000.0;     // ohms
    double trebleCapacitance = 2.5e-10;    // farads
    double bassCapacitance = 1e-7;         // farads
    double midCapacitance = 4.7e-8;        // farads
    double sourceResistance = 0.0;         // ohms, resistance of the driving source
    double loadResistance = std::numeric_limits<double>::infinity(); // ohms, load across the output; infinite is open
};

} // namespace fernwick
