/*
 * Works out how the enclosure shapes the low end: the air spring's shift of the cones' resonance,
 * found once per cabinet, and the high-pass and depth-mode bump read from it and the enclosure at
 * each frequency.
 */
#include "cabinets/driver_in_box.h"

#include <cmath>

#include "cabinets/air.h"
#include "cabinets/analog_sections.h"

namespace fernwick::cabinets {

BoxAlignment boxAlignment(const Driver& driver, std::size_t driverCount, const Enclosure& enclosure) {
    // An open back skips the division, so its air volume may stay 0. Four drivers of 0.05 m³ in
    // 0.2 m³ give a ratio of 1, raising resonance and Q by 1.41.
    const double complianceRatio =
        enclosure.closed ? static_cast<double>(driverCount) * driver.complianceVolume / enclosure.airVolume : 0.0;
    const double stiffening = std::sqrt(1.0 + complianceRatio);
    return {driver.resonanceFrequency * stiffening, driver.totalQ * stiffening};
}

double boxResonanceMagnitude(const BoxAlignment& alignment, double frequency) {
    return highPassMagnitude(frequency, alignment.resonanceFrequency, alignment.totalQ);
}

double standingWaveFrequency(const Enclosure& enclosure) { return kSpeedOfSound / (2.0 * enclosure.innerDepth); }

double standingWaveMagnitude(const Enclosure& enclosure, double frequency) {
    if (!enclosure.closed || enclosure.standingWaveGainDb == 0.0)
        return 1.0;
    return resonanceMagnitude(frequency, standingWaveFrequency(enclosure), enclosure.standingWaveQ,
                              enclosure.standingWaveGainDb);
}

} // namespace fernwick::cabinets
