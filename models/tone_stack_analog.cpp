#include "models/tone_stack_analog.h"

#include <cmath>

namespace fernwick {

AnalogCoefficients computeAnalog(const ToneStackComponents& components, double t, double m, double l) {
    const double R1 = components.treblePotResistance;
    const double R2 = components.bassPotResistance;
    const double R3 = components.midPotResistance;
    const double R4 = components.slopeResistance;
    const double C1 = components.trebleCapacitance;
    const double C2 = components.bassCapacitance;
    const double C3 = components.midCapacitance;
    const double Rs = components.sourceResistance;
    const double RL = components.loadResistance;

    // An open (infinite) load conducts nothing; any finite one, however large,
    // conducts 1/RL.
    const double G = std::fabs(RL) > std::numeric_limits<double>::max() ? 0.0 : 1.0 / RL;
    const double Ta = (1.0 - t) * R1; // treble pot, Top to the wiper (Out)
    const double Tb = t * R1;         // treble pot, Out to Low
    const double B = l * R2;          // bass pot, Low to MidTop
    const double Ma = (1.0 - m) * R3; // mid pot, MidTop to the wiper
    const double Mb = m * R3;         // mid pot, the wiper to ground
    const double S = B + Ma + Mb;     // Low to ground
    const double U = B + Ma;          // Low to the mid wiper

    const double C12 = C1 * C2;
    const double C13 = C1 * C3;
    const double C23 = C2 * C3;
    const double C123 = C12 * C3;
    const double TbS = Tb + S; // Out to ground at DC
    const double RsR4 = Rs + R4;
    const double RsTa = Rs + Ta;
    const double R14 = R1 + R4;

    const double N1 = C1 * TbS + C2 * S + C3 * Mb;
    const double N2 = C12 * (R14 * S + Tb * R4) + C13 * (R4 * TbS + Mb * (R1 + U)) + C23 * Mb * U;
    const double N3 = C123 * U * (Tb * R4 + Mb * R14);

    const double D1 = C1 * (Rs + R1 + S) + C2 * (RsR4 + S) + C3 * (RsR4 + Mb) +
                      G * (C1 * RsTa * TbS + C2 * (RsR4 * TbS + Tb * S) + C3 * (RsR4 * TbS + Mb * (Tb + U)));
    const double D2 =
        C12 * (R14 * (Rs + S) + R1 * R4) + C13 * (Rs * (R14 + U) + R4 * (R1 + S) + Mb * (R1 + U)) +
        C23 * U * (RsR4 + Mb) +
        G * (C12 * (RsTa * (Tb * R4 + (Tb + R4) * S) + Rs * Ta * TbS) +
             C13 * (RsTa * (R4 * TbS + Mb * (Tb + U)) + Rs * Ta * TbS) + C23 * U * (RsR4 * (Tb + Mb) + Tb * Mb));
    const double D3 = C123 * U * (R14 * (Rs + Mb) + R1 * R4) +
                      G * C123 * U * (RsTa * (Tb * R4 + (Tb + R4) * Mb) + Rs * Ta * (Tb + Mb));

    const double D0 = 1.0 + G * TbS;
    AnalogCoefficients result;
    result.num1 = N1 / D0;
    result.num2 = N2 / D0;
    result.num3 = N3 / D0;
    result.den1 = D1 / D0;
    result.den2 = D2 / D0;
    result.den3 = D3 / D0;
    return result;
}

} // namespace fernwick
