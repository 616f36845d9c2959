#pragma once

#include "cabinets/cabinet_design.h"

namespace fernwick::cabinets {

// Each part's share of a cabinet's magnitude response at one frequency; their
// product is the whole.
struct CabinetParts {
    double boxResonance = 1.0; // the cones' resonance in the box or in free air (driver_in_box.h)
    double standingWave = 1.0; // a closed box's depth mode (driver_in_box.h)
    double voiceCoil = 1.0;    // the coil's inductance (voice_coil.h)
    double coneBreakup = 1.0;  // the cone's modes and roll-off (cone_breakup.h)
    double field = 1.0;        // every cone's front and rear paths at the capsule (driver_array.h)
    double capsule = 1.0;      // the microphone's own response (microphone.h)

    double total() const { return boxResonance * standingWave * voiceCoil * coneBreakup * field * capsule; }
};

// A cabinet with its geometry worked out once, to be read at many
// frequencies.
struct CabinetModel {
    CabinetDesign design;
    BoxAlignment alignment;
    SoundField field;
};

CabinetModel cabinetModel(const CabinetDesign& design);

// The parts at f Hz; at f ≤ 0 (no sound at DC through a cone on a
// suspension) every part is 0.
CabinetParts cabinetParts(const CabinetModel& model, double frequency);

// The whole magnitude response, linear, relative to the miked cone heard on
// axis in its flat mass-controlled band.
inline double cabinetMagnitude(const CabinetModel& model, double frequency) {
    return cabinetParts(model, frequency).total();
}

} // namespace fernwick::cabinets
