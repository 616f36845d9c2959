#pragma once

namespace fernwick::cabinets {

// One guitar loudspeaker as measured on its own: its small-signal
// (Thiele-Small) parameters in free air, its voice coil, and the cone that
// radiates. The cone's effective radius a is that of a flat piston of the
// same area Sd = π a²; it sets where the piston starts to beam, ka = 1 at
// f = c / (2π a): about 440 Hz for a 12" cone (a = 0.125 m) and 520 Hz for a
// 10" (a = 0.105 m).
struct Driver {
    double resonanceFrequency = 0.0; // Hz, fs: the moving mass on the suspension's stiffness, in free air
    double totalQ = 0.0;             // Qts: the resonance's sharpness, electrical and mechanical damping together
    double complianceVolume = 0.0;   // m³, Vas: the air volume as stiff as the suspension
    double coilResistance = 0.0;     // ohms, Re: the voice coil's DC resistance
    double coilInductance = 0.0;     // henries, Le: the voice coil's inductance
    double coneRadius = 0.0;         // m, a: the effective radiating radius
};

} // namespace fernwick::cabinets
