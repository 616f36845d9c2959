// Each part of the loudspeaker model against the physics it stands for,
// worked out here on its own terms: the closed box's corner and peak from
// Thiele-Small's formulas, the open back's dipole slope, the cone's piston
// band and its roll-off, the piston's beaming against J1's power series, and
// two cones' interference from the paths' geometry. Then the built-in
// cabinets as wholes: the off-axis microphone loses highs, the 4x12's bass is
// lower and tighter than the 2x12's, and no two cabinets sound alike.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cabinets/air.h"
#include "cabinets/cabinet_designs.h"
#include "cabinets/cabinet_model.h"
#include "cabinets/cabinets.h"
#include "cabinets/cone_breakup.h"
#include "cabinets/driver_array.h"
#include "cabinets/driver_in_box.h"
#include "cabinets/piston_directivity.h"

namespace fernwick::cabinets {
namespace {

double decibels(double magnitude) { return 20.0 * std::log10(magnitude); }

// The frequency in [low, high] where a rising response crosses `level`, by
// bisection.
template <typename Response>
double crossing(Response response, double level, double low, double high) {
    for (int i = 0; i < 200; ++i) {
        const double middle = std::sqrt(low * high);
        (response(middle) < level ? low : high) = middle;
    }
    return std::sqrt(low * high);
}

const Cabinet kCabinets[] = {Cabinet::OpenBack1x12, Cabinet::Closed2x12, Cabinet::Closed4x12, Cabinet::SmallCombo};

std::string cabinetLabel(const testing::TestParamInfo<Cabinet>& info) {
    std::string label;
    for (const char* c = cabinetName(info.param); *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            label += *c;
    return label;
}

// --- The drivers in their boxes -------------------------------------------

class BoxResonance : public testing::TestWithParam<Cabinet> {};

// Thiele-Small for a closed box: with n cones on Vb, α = n Vas / Vb, and
// fc = fs sqrt(1 + α), Qtc = Qts sqrt(1 + α); an open back leaves fs, Qts.
// The response is then s² / (s² + s ωc / Qtc + ωc²): it passes Qtc at fc and
// is 3 dB down at fc sqrt(sqrt(u² + 1) - u), u = 1 - 1 / (2 Qtc²).
TEST_P(BoxResonance, CornerAndPeakAreThieleSmalls) {
    const CabinetDesign& design = *cabinetDesign(GetParam());
    const Driver& driver = design.driver;
    const double alpha = design.enclosure.closed ? static_cast<double>(design.array.count) * driver.complianceVolume /
                                                       design.enclosure.airVolume
                                                 : 0.0;
    const double fc = driver.resonanceFrequency * std::sqrt(1.0 + alpha);
    const double qtc = driver.totalQ * std::sqrt(1.0 + alpha);
    const double u = 1.0 - 1.0 / (2.0 * qtc * qtc);
    const double f3 = fc * std::sqrt(std::sqrt(u * u + 1.0) - u);

    const CabinetModel model = cabinetModel(design);
    const auto box = [&](double f) { return cabinetParts(model, f).boxResonance; };
    EXPECT_NEAR(box(fc), qtc, 1e-9 * qtc);
    EXPECT_NEAR(crossing(box, std::sqrt(0.5), 10.0, 1000.0), f3, 1e-6 * f3);
    // Second order: 12 dB per octave well below the corner.
    EXPECT_NEAR(decibels(box(fc / 16.0) / box(fc / 32.0)), 12.04, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Cabinets, BoxResonance, testing::ValuesIn(kCabinets), cabinetLabel);

// The closed boxes' standing wave between baffle and back: its bump sits
// where the inner depth is half a wavelength.
TEST(StandingWave, BumpsWhereTheDepthIsHalfAWavelength) {
    for (Cabinet cabinet : {Cabinet::Closed2x12, Cabinet::Closed4x12}) {
        const CabinetModel model = cabinetModel(*cabinetDesign(cabinet));
        const double halfWave = kSpeedOfSound / (2.0 * model.design.enclosure.innerDepth);
        double loudest = 0.0, at = 0.0;
        for (double f = 100.0; f < 2000.0; f *= 1.0005) {
            const double bump = cabinetParts(model, f).standingWave;
            if (bump > loudest) {
                loudest = bump;
                at = f;
            }
        }
        EXPECT_NEAR(at, halfWave, 0.001 * halfWave) << cabinetName(cabinet);
        EXPECT_NEAR(decibels(loudest), model.design.enclosure.standingWaveGainDb, 0.01) << cabinetName(cabinet);
    }
}

// The closed 4x12: its heavier magnet (lower Qts) on more air per cone
// gives a lower and tighter bass than the 2x12.
TEST(BoxResonance, FourByTwelveIsLowerAndTighterThanTwoByTwelve) {
    const CabinetModel two = cabinetModel(*cabinetDesign(Cabinet::Closed2x12));
    const CabinetModel four = cabinetModel(*cabinetDesign(Cabinet::Closed4x12));
    const auto corner = [](const CabinetModel& model) {
        return crossing([&](double f) { return cabinetParts(model, f).boxResonance; }, std::sqrt(0.5), 10.0, 1000.0);
    };
    const auto peak = [](const CabinetModel& model) {
        double loudest = 0.0;
        for (double f = 20.0; f < 2000.0; f *= 1.001)
            loudest = std::fmax(loudest, cabinetParts(model, f).boxResonance);
        return loudest;
    };
    EXPECT_LT(corner(four), corner(two) - 5.0);
    EXPECT_GT(decibels(peak(two)) - decibels(peak(four)), 1.5);
}

// --- The open back -------------------------------------------------------

// A design with an open back heard far away on the cone's axis (50 m, where
// the rear wave's longer way round hardly weakens it), a cone small enough
// not to beam. Far below c / (2Δ) front and rear cancel, and what is left
// grows with frequency: the dipole's 6 dB per octave.
CabinetDesign farDipole(bool open) {
    CabinetDesign design = *cabinetDesign(Cabinet::OpenBack1x12);
    design.openBack.open = open;
    design.driver.coneRadius = 0.01;
    design.microphone.distance = 50.0;
    design.microphone.offAxisDegrees = 0.0;
    return design;
}

TEST(OpenBaffle, FarAwayTheBassFallsAsADipole) {
    const CabinetModel open = cabinetModel(farDipole(true));
    const CabinetModel closed = cabinetModel(farDipole(false));
    // The rear wave's extra way: to the side panel's back edge, along it,
    // then from the front edge to the microphone, less the front's path.
    const OpenBack& back = open.design.openBack;
    const double r = open.design.microphone.distance;
    const double extra = std::hypot(back.rightEdge, back.depth) + back.depth + std::hypot(back.rightEdge, r) - r;
    const double dipoleCorner = kSpeedOfSound / (2.0 * extra);
    ASSERT_GT(dipoleCorner, 150.0);
    for (double f : {5.0, 10.0, 20.0}) {
        const double rise = cabinetParts(open, 2.0 * f).field / cabinetParts(open, f).field;
        EXPECT_NEAR(decibels(rise), 6.02, 0.3) << f << " Hz";
    }
    // Against the same cone with the back closed, deep down: at 10 Hz the
    // rear wave's extra way is under 1/30 of a wavelength.
    EXPECT_LT(decibels(cabinetParts(open, 10.0).field / cabinetParts(closed, 10.0).field), -10.0);
}

// Close up, the rear wave's way round is many times the front's and it
// cancels little: the built-in open back at its own microphone loses no more
// than a few decibels of bass to it, far less than far away.
TEST(OpenBaffle, CloseUpTheCancellationIsMild) {
    for (Cabinet cabinet : {Cabinet::OpenBack1x12, Cabinet::SmallCombo}) {
        CabinetDesign closedDesign = *cabinetDesign(cabinet);
        closedDesign.openBack.open = false;
        const CabinetModel open = cabinetModel(*cabinetDesign(cabinet));
        const CabinetModel closed = cabinetModel(closedDesign);
        const double loss = decibels(cabinetParts(open, 60.0).field / cabinetParts(closed, 60.0).field);
        EXPECT_LT(loss, -0.1) << cabinetName(cabinet);
        EXPECT_GT(loss, -4.0) << cabinetName(cabinet);
    }
}

// --- The cone ------------------------------------------------------------

class ConeBreakupOf : public testing::TestWithParam<Cabinet> {};

// A piston well below the ring frequency; peaks and dips around it; a steep
// fall above, which goes on past any host's Nyquist frequency.
TEST_P(ConeBreakupOf, PistonThenModesThenSteepFall) {
    const CabinetDesign& design = *cabinetDesign(GetParam());
    const auto cone = [&](double f) { return coneBreakupMagnitude(design.cone, design.driver.coneRadius, f); };
    const double ring = design.cone.waveSpeed / (2.0 * std::numbers::pi * design.driver.coneRadius);
    for (double f = 20.0; f < 0.25 * ring; f *= 1.05)
        ASSERT_NEAR(decibels(cone(f)), 0.0, 0.5) << f << " Hz";
    // Turning points between 1.5 and 6 kHz, of at least 2 dB against their
    // neighbourhood.
    int peaks = 0, dips = 0;
    std::vector<double> levels;
    for (double f = 1500.0; f < 6000.0; f *= 1.005)
        levels.push_back(decibels(cone(f)));
    for (std::size_t i = 1; i + 1 < levels.size(); ++i) {
        const std::size_t from = i > 60 ? i - 60 : 0;
        const std::size_t to = std::min(levels.size(), i + 60);
        const auto [lowest, highest] = std::minmax_element(levels.begin() + from, levels.begin() + to);
        if (levels[i] > levels[i - 1] && levels[i] >= levels[i + 1] && levels[i] - *lowest > 2.0)
            ++peaks;
        if (levels[i] < levels[i - 1] && levels[i] <= levels[i + 1] && *highest - levels[i] > 2.0)
            ++dips;
    }
    EXPECT_GE(peaks, 2);
    EXPECT_GE(dips, 2);
    // Above the roll-off: towards 24 dB per octave, and never flattening.
    EXPECT_LT(decibels(cone(20000.0) / cone(10000.0)), -18.0);
    for (double f = 10000.0; f < 200000.0; f *= 2.0)
        EXPECT_LT(decibels(cone(2.0 * f) / cone(f)), -20.0) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Cabinets, ConeBreakupOf, testing::ValuesIn(kCabinets), cabinetLabel);

// J1 by its power series, Σ (-1)^m (x/2)^(2m+1) / (m! (m+1)!), which
// converges to double precision for these x in a few dozen terms.
double besselJ1(double x) {
    double term = x / 2.0, sum = term;
    for (int m = 1; m < 60; ++m) {
        term *= -(x / 2.0) * (x / 2.0) / (m * (m + 1.0));
        sum += term;
    }
    return sum;
}

TEST(PistonDirectivity, IsTwoJ1OverXAndLosesHighsWithAngle) {
    const double a = 0.125;
    for (double degrees : {0.0, 5.0, 15.0, 30.0, 60.0, 90.0}) {
        const double sinAngle = std::sin(degrees * std::numbers::pi / 180.0);
        for (double f : {50.0, 440.0, 1000.0, 3000.0, 8000.0}) {
            const double x = wavenumber(f) * a * sinAngle;
            const double expected = x == 0.0 ? 1.0 : 2.0 * besselJ1(x) / x;
            EXPECT_NEAR(pistonDirectivity(wavenumber(f) * a, sinAngle), expected, 1e-9)
                << degrees << "° " << f << " Hz";
        }
    }
    // Up to the first null (x = 3.83) the wider angle always hears less.
    for (double f = 100.0; f < 20000.0; f *= 1.1) {
        double previous = 1.0;
        for (double degrees = 1.0; degrees < 90.0; degrees += 1.0) {
            const double sinAngle = std::sin(degrees * std::numbers::pi / 180.0);
            if (wavenumber(f) * a * sinAngle > 3.83)
                break;
            const double d = pistonDirectivity(wavenumber(f) * a, sinAngle);
            ASSERT_LT(d, previous) << degrees << "° " << f << " Hz";
            previous = d;
        }
    }
}

// --- Several cones --------------------------------------------------------

// Two small cones 0.34 m apart, heard 2 m away: on the line through the
// middle between them both paths are equal and they add, 6 dB over one at
// every frequency; on one cone's axis the other's path is longer by
// Δ = sqrt(R² + s²) - R and the two cancel where that is half a wavelength.
CabinetDesign twoSmallCones(double offAxisDegrees) {
    CabinetDesign design = *cabinetDesign(Cabinet::Closed2x12);
    design.driver.coneRadius = 0.005;
    design.microphone.distance = 2.0;
    design.microphone.offAxisDegrees = offAxisDegrees;
    return design;
}

TEST(DriverArray, TwoConesAddInPhaseOnTheMiddleLineAndCombOffIt) {
    const double spacing = cabinetDesign(Cabinet::Closed2x12)->array.positions[1].x;
    ASSERT_GT(spacing, 0.0);
    // The middle line: the microphone 2 m from the middle point, its distance
    // to the first cone's centre and angle worked out from there.
    CabinetDesign middle = twoSmallCones(0.0);
    middle.microphone.distance = std::hypot(2.0, spacing / 2.0);
    middle.microphone.offAxisDegrees = std::atan2(spacing / 2.0, 2.0) * 180.0 / std::numbers::pi;
    CabinetDesign single = middle;
    single.array.count = 1;
    const CabinetModel pair = cabinetModel(middle), one = cabinetModel(single);
    // The microphone points at the first cone, so it hears the second from
    // twice the half-angle, through its cardioid's 1/2 + 1/2 cos φ (1 + 1 /
    // (jkρ)), ρ the wavefront's radius there.
    const double apart = 2.0 * std::atan2(spacing / 2.0, 2.0);
    const double rho = std::hypot(middle.microphone.distance, middle.driver.coneRadius);
    for (double f : {50.0, 500.0, 2000.0, 5000.0, 12000.0}) {
        const std::complex<double> proximity(1.0, -1.0 / (wavenumber(f) * rho));
        const std::complex<double> first = 0.5 + 0.5 * proximity;
        const std::complex<double> second = 0.5 + 0.5 * std::cos(apart) * proximity;
        EXPECT_NEAR(cabinetParts(pair, f).field / cabinetParts(one, f).field,
                    std::abs(first + second) / std::abs(first), 1e-9)
            << f << " Hz";
    }

    const CabinetModel onAxis = cabinetModel(twoSmallCones(0.0));
    const double extra = std::hypot(2.0, spacing) - 2.0;
    const double null = kSpeedOfSound / (2.0 * extra);
    double quietest = 1e9, at = 0.0;
    for (double f = 0.5 * null; f < 1.5 * null; f *= 1.0002) {
        const double field = cabinetParts(onAxis, f).field;
        if (field < quietest) {
            quietest = field;
            at = f;
        }
    }
    EXPECT_NEAR(at, null, 0.005 * null);
    EXPECT_LT(decibels(quietest), -25.0);
}

// --- The built-in cabinets as wholes ---------------------------------------

// Energy of the magnitude response over [low, high), on a log-spaced grid.
double bandLevel(const CabinetModel& model, double low, double high) {
    double energy = 0.0;
    int count = 0;
    for (double f = low; f < high; f *= 1.01, ++count)
        energy += cabinetMagnitude(model, f) * cabinetMagnitude(model, f);
    return 10.0 * std::log10(energy / count);
}

class OffAxisMicrophone : public testing::TestWithParam<Cabinet> {};

TEST_P(OffAxisMicrophone, LosesHighsAsTheAngleGrows) {
    double previous = 1e9;
    for (double degrees : {0.0, 15.0, 30.0, 45.0}) {
        CabinetDesign design = *cabinetDesign(GetParam());
        design.microphone.offAxisDegrees = degrees;
        const CabinetModel model = cabinetModel(design);
        // The highs against the middle, so that the neighbours' shifting
        // comb in the low middle does not count.
        const double highs = bandLevel(model, 3000.0, 8000.0) - bandLevel(model, 500.0, 1500.0);
        EXPECT_LT(highs, previous - 1.0) << degrees << "°";
        previous = highs;
    }
}

INSTANTIATE_TEST_SUITE_P(Cabinets, OffAxisMicrophone, testing::ValuesIn(kCabinets), cabinetLabel);

// The closer the microphone, the more bass against the middle, from the
// miked cone alone in its box: with the other cones of an array, or an open
// back, the paths' interference also moves with the distance (close up, the
// other cones of a 4x12 are further off than the miked one, and add less
// bass than they do from a metre away).
class MicrophoneDistance : public testing::TestWithParam<Cabinet> {};

TEST_P(MicrophoneDistance, ProximityLiftGrowsAsItComesCloser) {
    double previous = -1e9;
    for (double distance : {1.0, 0.5, 0.25, 0.12, 0.06, 0.03}) {
        CabinetDesign design = *cabinetDesign(GetParam());
        design.array.count = 1;
        design.openBack.open = false;
        design.microphone.distance = distance;
        const CabinetModel model = cabinetModel(design);
        const double lift = bandLevel(model, 80.0, 200.0) - bandLevel(model, 800.0, 1500.0);
        EXPECT_GT(lift, previous + 0.1) << distance << " m";
        previous = lift;
    }
}

INSTANTIATE_TEST_SUITE_P(Cabinets, MicrophoneDistance, testing::ValuesIn(kCabinets), cabinetLabel);

// Third-octave bands (about the ear's critical bands) from 63 Hz to 8 kHz,
// each cabinet's relative to its own mean: every two cabinets differ by at
// least 4 dB in some band, four times what a listener tells apart.
TEST(BuiltInCabinets, NoTwoSoundAlike) {
    constexpr int kBands = 22;
    double levels[kCabinetCount][kBands];
    for (std::size_t c = 0; c < kCabinetCount; ++c) {
        const CabinetModel model = cabinetModel(*cabinetDesign(static_cast<Cabinet>(c)));
        double mean = 0.0;
        for (int b = 0; b < kBands; ++b) {
            const double centre = 63.0 * std::pow(2.0, b / 3.0);
            const double halfBand = std::pow(2.0, 1.0 / 6.0);
            levels[c][b] = bandLevel(model, centre / halfBand, centre * halfBand);
            mean += levels[c][b] / kBands;
        }
        for (int b = 0; b < kBands; ++b)
            levels[c][b] -= mean;
    }
    for (std::size_t i = 0; i < kCabinetCount; ++i) {
        for (std::size_t j = i + 1; j < kCabinetCount; ++j) {
            double widest = 0.0;
            for (int b = 0; b < kBands; ++b)
                widest = std::fmax(widest, std::fabs(levels[i][b] - levels[j][b]));
            EXPECT_GT(widest, 4.0) << cabinetName(static_cast<Cabinet>(i)) << " against "
                                   << cabinetName(static_cast<Cabinet>(j));
        }
    }
}

// Guitar cabinets: almost nothing above 8 kHz against the middle, whatever
// the cabinet.
TEST(BuiltInCabinets, TopFallsAwayAboveTheBreakUp) {
    for (Cabinet cabinet : kCabinets) {
        const CabinetModel model = cabinetModel(*cabinetDesign(cabinet));
        EXPECT_LT(bandLevel(model, 10000.0, 20000.0) - bandLevel(model, 500.0, 4000.0), -25.0) << cabinetName(cabinet);
    }
}

} // namespace
} // namespace fernwick::cabinets
