#pragma once

#include <limits>

namespace fernwick {

// Component values of the passive three-knob tone stack between the first
// triode stage and the volume pot. The defaults are the built-in circuit,
// driven by an ideal source into an open load; the engine sets the source
// resistance (the first stage's output resistance) and the load (the volume
// pot) before the first computation.
//
//   source -Rs- In -C1- Top -(1-t)R1- Out -tR1- Low -lR2- MidTop -(1-m)R3- MidWiper -mR3- ground
//               In -R4- Slope,  Slope -C2- Low,  Slope -C3- MidWiper,  Out -RL- ground
struct ToneStackComponents {
    double treblePotResistance = 250000.0;                           // ohms, treble pot, whole track
    double bassPotResistance = 250000.0;                             // ohms, bass pot as a variable resistor
    double midPotResistance = 10000.0;                               // ohms, mid pot, whole track
    double slopeResistance = 100000.0;                               // ohms
    double trebleCapacitance = 2.5e-10;                              // farads
    double bassCapacitance = 1e-7;                                   // farads
    double midCapacitance = 4.7e-8;                                  // farads
    double sourceResistance = 0.0;                                   // ohms, resistance of the driving source
    double loadResistance = std::numeric_limits<double>::infinity(); // ohms, load across the output; infinite is open
};

// The network's transfer function from the source voltage to Out, s in rad/s:
//
//   H(s) = (num1 s + num2 s^2 + num3 s^3) / (1 + den1 s + den2 s^2 + den3 s^3)
//
// No constant term above (the capacitors pass no DC); the denominator is
// normalised to a constant term of 1.
struct AnalogCoefficients {
    double num1 = 0.0;
    double num2 = 0.0;
    double num3 = 0.0;
    double den1 = 0.0;
    double den2 = 0.0;
    double den3 = 0.0;
};

// The exact transfer function for the treble, mid and bass positions t, m, l
// (tapered, 0 to 1), in closed form. Every coefficient is a sum of products of
// component values with coefficient +1, so none is negative for positions in
// range. Bass 0 with mid 1 shorts the bass and mid pots' upper parts, and the
// network drops to second order (num3 = den3 = 0). Pure, allocation-free.
AnalogCoefficients computeAnalog(const ToneStackComponents& components, double t, double m, double l);

} // namespace fernwick
