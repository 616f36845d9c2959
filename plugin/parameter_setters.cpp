#include <cmath>

#include "plugin/plugin_instance.h"

namespace fernwick {

namespace {

// Knob position 0..10 as a fraction of full travel.
float knobFraction(float value) {
    if (value < 0.0f)
        return 0.0f;
    return value <= 10.0f ? value * 0.1f : 1.0f;
}

} // namespace

void PluginInstance::setBass(float value) { engine.bass.target = knobFraction(value); }
void PluginInstance::setMid(float value) { engine.mid.target = knobFraction(value); }
void PluginInstance::setTreble(float value) { engine.treble.target = knobFraction(value); }

// Gain 0..11: the part above 10 is the boost beyond the end of the pot's travel.
void PluginInstance::setGain(float value) {
    if (value < 0.0f)
        engine.gain.target = 0.0f;
    else
        engine.gain.target = value <= 11.0f ? value * 0.1f : 1.1f;
}

void PluginInstance::setBright(float value) { engine.bright.target = value >= 0.5f ? 1.0f : 0.0f; }

// Decibels to a linear amplitude; 0.115129255f is ln(10)/20.
void PluginInstance::setLevel(float value) { level.target = std::exp(value * 0.115129255f); }

} // namespace fernwick
