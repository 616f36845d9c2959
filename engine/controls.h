#pragma once

#include <cmath>
#include <cstdint>

namespace fernwick {

// The preamp's controls as a host sees them, one row each, and the port map
// they sit in. Everything that counts, names, clamps, defaults or smooths a
// control takes it from here: the instance's ports and polling, the engine's
// knob list, and every test, tool and benchmark that drives the plug-in.
//
// A row's value reaches the engine in two steps. The instance clamps what the
// host delivered to [minimum, maximum]; the row's `target` turns the clamped
// value, in the host's units, into the target its smoother glides to over
// `smoothingMs` (`risingMs` on the way up). The engine then reads the smoothed
// value from `PreampEngine::knobs[row]`.
//
// Every control makes the preamp louder as it rises: the tone pots lift
// their bands, the gain and the level the whole, bright the top octaves. A
// preset trades some for others (a driven one has the gain up and the level
// down), so each control glides up half again as slowly as it glides down,
// and in a change between two settings the controls going down lead: the
// loudness passes a little under the two, not over them, despite what the
// ear would otherwise meet on the way, the triodes' compression easing as
// the gain falls and a driven stage's bias settling back, which the rising
// level scales with the rest. The level glides in decibels, as the ear
// follows it and as the gain knob's audio taper moves the volume pot's
// ratio, in close to even decibels per step; a glide of the level's linear
// factor lagged the gain by tens of decibels for tens of milliseconds, and a
// preset change burst out up to 16 dB too loud.

// Rows in port order. The value of each is its index in kParameterTable and
// in the engine's knob list.
enum Control : std::uint32_t {
    kBass,
    kMid,
    kTreble,
    kGain,
    kLevel,
    kBright,
    kControlCount,
};

// The LV2 port map: mono audio in and out, then one control port per row.
inline constexpr std::uint32_t kPortInput = 0;
inline constexpr std::uint32_t kPortOutput = 1;
inline constexpr std::uint32_t kFirstControlPort = 2;
inline constexpr std::uint32_t kPortCount = kFirstControlPort + kControlCount;

// Knob position 0 to 10 as a fraction of full travel.
inline float knobFraction(float value) {
    if (value < 0.0f)
        return 0.0f;
    return value <= 10.0f ? value * 0.1f : 1.0f;
}

// Gain 0 to 11 as a fraction of the volume pot's travel; the part above 1 is
// the boost beyond the end of the track. 1.1f is what 11 x 0.1f rounds to.
inline float gainFraction(float value) {
    if (value < 0.0f)
        return 0.0f;
    return value <= 11.0f ? value * 0.1f : 1.1f;
}

// The bright switch: on from half way.
inline float switchPosition(float value) { return value >= 0.5f ? 1.0f : 0.0f; }

// Decibels as a linear amplitude; 0.115129255f is ln(10)/20.
inline float decibelsToFactor(float value) { return std::exp(value * 0.115129255f); }

// The output level glides in decibels; the engine turns the smoothed value
// into a factor (output_level.h).
inline float decibels(float value) { return value; }

// One control: its LV2 port and symbol, the inclusive range a delivered value
// is clamped to, its default in its own units, its smoothing times down and
// up, and the mapping from a clamped value to its smoother's target.
struct ParameterSpec {
    std::uint64_t port;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    float smoothingMs;
    float risingMs;
    float (*target)(float value);
};

inline constexpr ParameterSpec kParameterTable[kControlCount] = {
    {kFirstControlPort + kBass, "bass", 0.0f, 10.0f, 5.0f, 20.0f, 30.0f, knobFraction},
    {kFirstControlPort + kMid, "mid", 0.0f, 10.0f, 5.0f, 20.0f, 30.0f, knobFraction},
    {kFirstControlPort + kTreble, "treble", 0.0f, 10.0f, 5.0f, 20.0f, 30.0f, knobFraction},
    {kFirstControlPort + kGain, "gain", 0.0f, 11.0f, 3.0f, 20.0f, 30.0f, gainFraction},
    {kFirstControlPort + kLevel, "level", -30.0f, 12.0f, 0.0f, 20.0f, 30.0f, decibels},
    {kFirstControlPort + kBright, "bright", 0.0f, 1.0f, 0.0f, 20.0f, 30.0f, switchPosition},
};

// Row i serves port kFirstControlPort + i, and its default is in its range.
constexpr bool rowsInPortOrder() {
    for (std::uint32_t row = 0; row < kControlCount; ++row) {
        const ParameterSpec& spec = kParameterTable[row];
        if (spec.port != kFirstControlPort + row ||
            !(spec.minimum <= spec.defaultValue && spec.defaultValue <= spec.maximum))
            return false;
    }
    return true;
}
static_assert(rowsInPortOrder(), "a control row out of place");

} // namespace fernwick
