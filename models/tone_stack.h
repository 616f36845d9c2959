#pragma once

#include "engine/ramped_biquad.h"
#include "models/tone_stack_analog.h"

namespace fernwick {

// The tone stack as two ramped sections in series: a first-order section
// (the zero at DC with the lowest pole) and a second-order section (the other
// two poles). The positions are the tapered pot positions, 0 to 1.
//
// Until the network's transfer function is designed into the sections, update()
// keeps both sections passing the signal through.
struct ToneStack {
    double sampleRate = 48000.0; // Hz, rate of the bilinear transform
    ToneStackComponents components;
    double bassPosition = 0.1;
    double midPosition = 0.1;
    double treblePosition = 0.1;
    RampedBiquad firstSection;
    RampedBiquad secondSection;

    // New target coefficients for both sections from the sample rate, the
    // components and the three positions; ramps or applies them according to
    // the sections' ramp lengths.
    void update() {
        firstSection.setTargets(BiquadCoefficients{});
        secondSection.setTargets(BiquadCoefficients{});
    }

    // Coefficients for the new rate apply at once; later updates ramp over
    // 16 samples. The sections' states are left as they are.
    void setSampleRate(double rate) {
        sampleRate = rate;
        update();
        firstSection.snap();
        secondSection.snap();
        firstSection.setRampLength(16);
        secondSection.setRampLength(16);
    }

    float process(float x) { return secondSection.process(firstSection.process(x)); }
};

} // namespace fernwick
