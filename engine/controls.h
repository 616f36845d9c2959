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
// `smoothingMs`. The engine then reads the smoothed value from
// `PreampEngine::knobs[row]`.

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

// One control: its LV2 port and symbol, the inclusive range a delivered value
// is clamped to, its default in its own units, its smoothing time, and the
// mapping from a clamped value to its smoother's target.
struct ParameterSpec {
    std::uint64_t port;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    float smoothingMs;
    float (*target)(float value);
};

inline constexpr ParameterSpec kParameterTable[kControlCount] = {
    {kFirstControlPort + kBass, "bass", 0.0f, 10.0f, 5.0f, 20.0f, knobFraction},
    {kFirstControlPort + kMid, "mid", 0.0f, 10.0f, 5.0f, 20.0f, knobFraction},
    {kFirstControlPort + kTreble, "treble", 0.0f, 10.0f, 5.0f, 20.0f, knobFraction},
    {kFirstControlPort + kGain, "gain", 0.0f, 11.0f, 3.0f, 20.0f, gainFraction},
    {kFirstControlPort + kLevel, "level", -30.0f, 12.0f, 0.0f, 20.0f, decibelsToFactor},
    {kFirstControlPort + kBright, "bright", 0.0f, 1.0f, 0.0f, 20.0f, switchPosition},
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
