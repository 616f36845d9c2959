#pragma once

#include <cmath>

#include "engine/pot_taper.h"
#include "numerics/fused_multiply_add.h"
#include "numerics/ramped_biquad.h"

namespace fernwick {

// Position of the volume pot's knob, 0 to 1, for the smoothed gain g (0 to
// 1.1): 1/18 at gain 0 rising to 1 at gain 10, one fused multiply-add in single
// precision. Settings above 10 stay at the end of the travel (see boostFactor).
template <typename Fused = HardwareFusedMultiplyAdd>
inline float volumePosition(float gain) {
    return Fused::apply(gain, 0.9444444f, 0.055555556f);
}

// The pot's ratio at the smoothed gain: the audio taper of the knob
// position, rounded to single precision, and 1 from gain 10 up. Unlike the
// wiper fraction that sets the bright path, it is not capped at 0.99, so the
// level reaches exactly 1 at gain 10.
template <typename Fused = HardwareFusedMultiplyAdd>
inline float volumeFactor(float gain) {
    if (gain > 1.0f)
        return 1.0f;
    return static_cast<float>(potTaper(volumePosition<Fused>(gain)));
}

// The boost beyond the end of the pot's travel: 1 below gain 10, then
// 1.5^(10 (g - 1)) in single precision, 1.5 at gain 11. 4.0546508 is
// 10 ln 1.5 as the single-precision 10 * logf(1.5f) gives it.
inline float boostFactor(float gain) {
    if (gain < 1.0f)
        return 1.0f;
    return std::exp((gain - 1.0f) * 4.0546508f);
}

// The 1 MΩ audio-taper volume pot fed from the tone stack, with the 120 pF
// bright capacitor across the track above the wiper, and the boost beyond the
// end of the pot's travel for gain settings above 10.
//
// With f the wiper fraction, Rt = (1 - f) R the track above the wiper and
// Rl = f R the track below it, fed from a source of resistance Rs, the divider
// normalised to its DC ratio is
//
//   (1 + s Rt C) / (1 + s tau) = 1 + Hb(s),   tau = C Rt (Rl + Rs) / (Rt + Rl + Rs),
//   Hb(s) = s (Rt C - tau) / (1 + s tau).
//
// `section` realises Hb by the bilinear transform at twice the sample rate;
// its output, weighted by the smoothed bright control, is added to the tone
// stack's output, and the sum is scaled by the pot's ratio (volumeFactor) and
// the boost (boostFactor). The bright path is redesigned at control rate when
// the smoothed gain moves; both factors follow the smoothed gain in every
// sample, computed again only when its value changes.
//
// The record designs; the audio passes through it in the preamp's chain,
// where `section` filters the tone stack's output and the factors scale the
// sum.
struct BrightNetwork {
    double sampleRate = 48000.0;        // Hz
    double potResistance = 1000000.0;   // ohms, whole track of the volume pot
    double brightCapacitance = 1.2e-10; // farads
    double sourceResistance = 25000.0;  // ohms, output resistance driving the pot
    double wiperFraction = 0.99;        // track between wiper and ground, 0 to 0.99
    RampedBiquad section;               // the bright path, Hb
    // volumeFactor and boostFactor of factorGain, kept while the smoothed gain
    // stays put; a gain of -1 never comes, so the first sample computes them.
    float factorGain = -1.0f;
    float volume = 0.0f;
    float boost = 1.0f;

    // New wiper fraction from the smoothed gain (capped at 0.99, where the
    // capacitor's lift has all but vanished) and the bright path's targets;
    // ramps according to the section's ramp length.
    void updateFromGain(float gain);

    // volume and boost for the smoothed gain of this sample.
    template <typename Fused = HardwareFusedMultiplyAdd>
    void updateFactors(float gain) {
        if (gain != factorGain) {
            factorGain = gain;
            volume = volumeFactor<Fused>(gain);
            boost = boostFactor(gain);
        }
    }

private:
    void designSection();
};

} // namespace fernwick
