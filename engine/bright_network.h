#pragma once

#include "engine/ramped_biquad.h"

namespace fernwick {

// The 1 MΩ audio-taper volume pot fed from the tone stack, with the 120 pF
// bright capacitor across the track above the wiper, and the boost beyond the
// end of the pot's travel for gain settings above 10. The bright path is a
// first-order high-pass section whose output is mixed back in, weighted by the
// smoothed bright control.
//
// Until the divider is modelled, the network passes the tone stack's output to
// the second stage unchanged.
struct BrightNetwork {
    double sampleRate = 48000.0;        // Hz
    double potResistance = 1000000.0;   // ohms, whole track of the volume pot
    double brightCapacitance = 1.2e-10; // farads
    double sourceResistance = 25000.0;  // ohms, output resistance driving the pot
    double wiperFraction = 0.99;        // track between wiper and ground, 0 to 0.99
    RampedBiquad section;               // the bright path

    // New wiper fraction and bright-path targets from the smoothed gain.
    void updateFromGain(float gain) { (void)gain; }

    // Coefficients for the stored wiper fraction at the new rate, in force at
    // once; later updates ramp over 16 samples.
    void retune(float rate) {
        sampleRate = static_cast<double>(rate);
        section.snap();
        section.setRampLength(16);
    }

    // The second stage's input from the tone stack's output t, given the
    // smoothed gain and bright values of this sample.
    float processVolume(float t, float gain, float bright) {
        (void)gain;
        (void)bright;
        return t;
    }

    void reset() {
        section.clearState();
        section.snap();
    }
};

} // namespace fernwick
