#include "cabinets/cabinet_designs.h"

namespace fernwick::cabinets {

namespace {

// Four drivers, each with figures in the ranges guitar loudspeakers are
// built to: a high, lightly damped free-air resonance (guitar drivers are
// not meant for deep bass), a large compliance volume, a voice coil of about
// 6.5 Ω with a few tenths of a millihenry, and a paper cone.

// A 12" driver with a light cone and a modest magnet: fs 75 Hz and Qts 0.65
// (weak motor, little electrical damping), Vas 65 L. Effective radius
// 0.125 m (Sd = 491 cm²): ka = 1 at 437 Hz. Voice coil 6.4 Ω, 0.35 mH:
// fe = 2.9 kHz.
constexpr Driver kLightTwelve = {75.0, 0.65, 0.065, 6.4, 0.35e-3, 0.125};

// Its cone: plain pressed paper, c_L = 2000 m/s, ring frequency
// 2000 / (2π 0.125) = 2.55 kHz. A soft first peak as the outer cone starts
// to lag, a dip where the rim rings against the centre, the main peak just
// above the ring frequency (3 kHz), a second dip and a last peak near 5 kHz
// before the roll-off at 2.2 f_ring = 5.6 kHz.
constexpr ConeBreakup kLightTwelveCone = {
    2000.0, {{0.55, 2.0, 2.5}, {0.85, -4.0, 4.0}, {1.15, 6.0, 3.5}, {1.55, -5.0, 4.0}, {1.9, 4.0, 4.0}}, 5, 2.2};

// A 12" driver for an open-back combo: a small magnet (Qts 0.8, weak
// electrical damping) at fs 80 Hz, Vas 70 L, a short, light voice coil
// (6.2 Ω, 0.25 mH: fe = 3.9 kHz) for a bright, chiming top.
constexpr Driver kChimeTwelve = {80.0, 0.80, 0.070, 6.2, 0.25e-3, 0.125};

// Its cone: thin, hard paper, c_L = 2200 m/s, ring frequency 2.8 kHz; its
// strongest peak at 3.4 kHz and the roll-off late, from 2.4 f_ring =
// 6.7 kHz.
constexpr ConeBreakup kChimeTwelveCone = {
    2200.0, {{0.5, 2.5, 2.5}, {0.9, -3.0, 4.0}, {1.2, 5.0, 3.5}, {1.6, -4.0, 4.0}, {2.0, 3.0, 4.0}}, 5, 2.4};

// A 12" driver with a heavy magnet and a stiffer, ribbed cone on a softer
// suspension: the strong motor damps the resonance electrically, Qts 0.50 at
// fs 62 Hz, Vas 55 L.
// Same radius; a longer coil for the stronger motor, 6.6 Ω and 0.45 mH:
// fe = 2.3 kHz.
constexpr Driver kHeavyTwelve = {62.0, 0.50, 0.055, 6.6, 0.45e-3, 0.125};

// Its cone: ribbed paper, stiffer for its weight, c_L = 2300 m/s, ring
// frequency 2.93 kHz. The ribs keep the cone whole longer and then let it
// ring harder: a strong peak at 3.2 kHz, a deep dip at 4.2 kHz and another
// peak at 5.1 kHz, rolled off from 2 f_ring = 5.9 kHz.
constexpr ConeBreakup kHeavyTwelveCone = {
    2300.0, {{0.5, 1.5, 2.5}, {0.8, -3.0, 4.0}, {1.1, 6.5, 4.0}, {1.45, -6.0, 5.0}, {1.75, 5.0, 4.5}}, 5, 2.0};

// A 10" driver for a small combo: a smaller, lighter cone on a stiffer
// suspension, fs 95 Hz, Qts 0.9, Vas 35 L. Effective radius 0.105 m
// (Sd = 346 cm²): ka = 1 at 520 Hz. 6.2 Ω, 0.3 mH: fe = 3.3 kHz.
constexpr Driver kTen = {95.0, 0.9, 0.035, 6.2, 0.30e-3, 0.105};

// Its cone: thin paper, c_L = 1900 m/s, ring frequency 2.88 kHz. The small
// cone's outer ring lets go early, a honking peak at 1.3 kHz; then a peak at
// 3.2 kHz and a deep dip at 4.3 kHz, and a late roll-off, from 2.3 f_ring =
// 6.6 kHz.
constexpr ConeBreakup kTenCone = {
    1900.0, {{0.45, 3.5, 3.0}, {0.75, -2.0, 4.0}, {1.1, 4.0, 3.5}, {1.5, -5.0, 4.0}}, 4, 2.3};

// The microphone is the same dynamic cardioid on every cabinet: its capsule
// falls below about 70 Hz, has a 5 dB presence peak at 5 kHz and loses its
// top above 13 kHz (the defaults of Microphone); only where it stands
// differs.
constexpr Microphone placed(double distance, double offAxisDegrees) {
    Microphone microphone;
    microphone.distance = distance;
    microphone.offAxisDegrees = offAxisDegrees;
    return microphone;
}

constexpr CabinetDesign openBackTwelve() {
    CabinetDesign design;
    design.name = "Open-back 1x12";
    design.driver = kChimeTwelve;
    design.cone = kChimeTwelveCone;
    // No box air behind the cone: it resonates as in free air, 80 Hz at Q
    // 0.8, and its rear wave comes round the cabinet: 0.24 m deep, the
    // baffle 0.56 m wide with the driver in the middle.
    design.enclosure = {false, 0.0, 0.0, 0.0, 1.0};
    design.openBack = {true, 0.24, -0.28, 0.28};
    design.array.count = 1;
    // A foot from the cone and 12° off the axis: less of the proximity
    // effect's bass, and far enough back that the rear wave round the edges
    // takes some of what is left.
    design.microphone = placed(0.30, 12.0);
    return design;
}

constexpr CabinetDesign closedTwoByTwelve() {
    CabinetDesign design;
    design.name = "Closed-back 2x12";
    design.driver = kLightTwelve;
    design.cone = kLightTwelveCone;
    // Two cones on 60 L: α = 2 · 65 / 60 = 2.17, so fc = 75 · 1.78 = 133 Hz
    // and Qtc = 0.65 · 1.78 = 1.16: a punchy bump in the upper bass, -3 dB at
    // 99 Hz. Inner depth 0.25 m: the depth mode at 686 Hz, lined, +1.5 dB at
    // Q 5.
    design.enclosure = {true, 0.060, 0.25, 1.5, 5.0};
    // Side by side, 0.34 m apart.
    design.array.count = 2;
    design.array.positions[1] = {0.34, 0.0};
    // Close, an inch or so from the grille, on the axis at the dust cap: the
    // brightest placement.
    design.microphone = placed(0.05, 0.0);
    return design;
}

constexpr CabinetDesign closedFourByTwelve() {
    CabinetDesign design;
    design.name = "Closed-back 4x12";
    design.driver = kHeavyTwelve;
    design.cone = kHeavyTwelveCone;
    // Four cones on 160 L: α = 4 · 55 / 160 = 1.38, fc = 62 · 1.54 = 96 Hz,
    // Qtc = 0.50 · 1.54 = 0.77, -3 dB at 88 Hz: lower and tighter than the
    // 2x12. Inner depth 0.31 m: the depth mode at 553 Hz, +2 dB at Q 5.
    design.enclosure = {true, 0.160, 0.31, 2.0, 5.0};
    // A square, 0.33 m between centres; the miked cone is the top left.
    design.array.count = 4;
    design.array.positions[1] = {0.33, 0.0};
    design.array.positions[2] = {0.0, -0.33};
    design.array.positions[3] = {0.33, -0.33};
    // Closer still, 18° off the axis towards the cabinet's middle: the
    // proximity effect's full bass and a darker top.
    design.microphone = placed(0.04, 18.0);
    return design;
}

constexpr CabinetDesign smallCombo() {
    CabinetDesign design;
    design.name = "Small combo 1x10";
    design.driver = kTen;
    design.cone = kTenCone;
    // Open back, free-air resonance 95 Hz at Q 0.9; a small cabinet, 0.20 m
    // deep with a 0.40 m baffle: the rear wave has a short way round.
    design.enclosure = {false, 0.0, 0.0, 0.0, 1.0};
    design.openBack = {true, 0.20, -0.20, 0.20};
    design.array.count = 1;
    // Right at the grille, on the cone's axis.
    design.microphone = placed(0.05, 0.0);
    return design;
}

constexpr CabinetDesign kDesigns[kCabinetCount] = {openBackTwelve(), closedTwoByTwelve(), closedFourByTwelve(),
                                                   smallCombo()};

} // namespace

const CabinetDesign* cabinetDesign(Cabinet cabinet) {
    const auto index = static_cast<std::size_t>(cabinet);
    return index < kCabinetCount ? &kDesigns[index] : nullptr;
}

} // namespace fernwick::cabinets
