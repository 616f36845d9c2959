// The ear and the guitar together, as one filter: what an impulse response's
// loudness is weighed with (loudness.h).
//
// - The ear: the K-weighting of ITU-R BS.1770, the filter EBU R128 loudness
//   meters hear through. The standard gives it as two biquads at 48 kHz (a
//   high shelf of +4 dB above about 1.5 kHz for the head, a high-pass near
//   38 Hz); each is taken back to the analog filter that the bilinear
//   transform at 48 kHz turns into exactly those coefficients, and that
//   filter is transformed again at the rate asked for, so at 48 kHz the
//   weighting is the standard's to the last bit of its coefficients and at
//   any other rate it is the same analog response.
// - The guitar through the preamp: a magnetic pickup gives the string's
//   velocity, whose partials fall as 1/n for a plucked string, so the power
//   density falls as 1/f² (6 dB per octave). Below the open A string
//   (110 Hz) a guitar gives less and less: the low E string's fundamental
//   (82 Hz) comes through the pickup and the preamp's coupling capacitors
//   weakly, and under it there is nothing to play. Above 10 kHz the guitar
//   through the preamp falls away (the corpus's spectrum is 30 dB down by
//   12 kHz), and above 20 kHz nothing is heard. As a filter: an integrator,
//   made finite at low frequencies by a 4th-order Butterworth high-pass at
//   110 Hz, and a 2nd-order Butterworth low-pass at 10 kHz. Without the
//   low-pass the 1/f² tail up to the Nyquist frequency would weigh a wire
//   more at higher rates, and a cabinet, which passes nothing up there,
//   would measure 0.1 dB quieter at 768 kHz than at 48 kHz.
//   The guitar corpus through the preamp bears the shape out: forty
//   cabinets of random shapes played on it spread least in loudness, once
//   normalised, for a slope of 1/f^2.07 and a corner of 115 Hz (of slopes
//   from 1/f to 1/f^2.2 and corners from 80 to 150 Hz tried), which the
//   round figures above stand for; tests/impulses/test_corpus_loudness.cpp
//   measures five other cabinets on it.
//
// All of it in double precision, direct form II transposed: the high-pass
// poles sit within 1e-3 of z = 1 at the highest rates.

#pragma once

namespace fernwick::impulses {

// One second-order section: y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 +
// a2 z^-2) x, its state beside its coefficients.
struct WeightingSection {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double state1 = 0, state2 = 0;

    double step(double x) {
        const double y = b0 * x + state1;
        state1 = b1 * x - a1 * y + state2;
        state2 = b2 * x - a2 * y;
        return y;
    }
};

// The sections in the order the signal meets them: head shelf, the
// standard's high-pass, then the guitar's high-pass and integrator and its
// top.
struct LoudnessWeighting {
    static constexpr int kSections = 5;
    WeightingSection sections[kSections];

    double step(double x) {
        for (WeightingSection& section : sections)
            x = section.step(x);
        return x;
    }
};

// The weighting at `sampleRate` (Hz, > 0), its state at rest.
LoudnessWeighting designLoudnessWeighting(double sampleRate);

} // namespace fernwick::impulses
