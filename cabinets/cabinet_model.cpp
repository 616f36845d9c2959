/*
 * Turns a cabinet design into a magnitude response in two stages. Whatever does not depend on
 * frequency, the box alignment and the sound paths, is worked out once and kept beside a copy of
 * the design; each frequency then reads six factors from that model.
 */
#include "cabinets/cabinet_model.h"

#include <complex>

#include "cabinets/voice_coil.h"

namespace fernwick::cabinets {

CabinetModel cabinetModel(const CabinetDesign& design) {
    CabinetModel model;
    model.design = design;
    model.alignment = boxAlignment(design.driver, design.array.count, design.enclosure);
    model.field = soundField(design.array, design.openBack, design.microphone, design.driver.coneRadius,
                             ringFrequency(design.cone, design.driver.coneRadius));
    return model;
}

CabinetParts cabinetParts(const CabinetModel& model, double frequency) {
    CabinetParts parts;
    // Written as a negation so that NaN lands here too. The zeros are set one by one because the
    // fields default to 1.
    if (!(frequency > 0.0)) {
        parts.boxResonance = 0.0;
        parts.standingWave = 0.0;
        parts.voiceCoil = 0.0;
        parts.coneBreakup = 0.0;
        parts.field = 0.0;
        parts.capsule = 0.0;
        return parts;
    }
    const CabinetDesign& design = model.design;
    parts.boxResonance = boxResonanceMagnitude(model.alignment, frequency);
    parts.standingWave = standingWaveMagnitude(design.enclosure, frequency);
    parts.voiceCoil = voiceCoilMagnitude(design.driver, frequency);
    parts.coneBreakup = coneBreakupMagnitude(design.cone, design.driver.coneRadius, frequency);
    // The paths have already interfered inside the sum, so only its size is kept.
    parts.field = std::abs(fieldAtMicrophone(model.field, frequency));
    parts.capsule = capsuleMagnitude(design.microphone, frequency);
    return parts;
}

} // namespace fernwick::cabinets
