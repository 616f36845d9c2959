// Writes the data behind the plots of docs/plots.md as CSV files in a folder;
// tools/plots.py draws them.
//   plot_data OUTPUT_DIR
//
//   tone_stack.csv   the tone stack's response at several knob settings: the
//                    analog network's exact H(jw) and the two digital sections
//                    the model designs from it at 48 kHz, on the unit circle
//   triode.csv       each triode stage's transfer curve (output voltage
//                    against input voltage, coupling capacitor and cathode at
//                    rest) and its slope, the small-signal gain
//   aliasing.csv     the whole preamp's output spectrum for a 5 kHz sine at
//                    gain 10, stages played anti-aliased (the built library,
//                    through lv2_descriptor) and read plainly (the engine)
//   cabinets.csv     each built-in cabinet's magnitude response: the model's
//                    own and the spectrum of its impulse rendered at 48 kHz
//                    (with the cabinets built, FERNWICK_PLOT_CABINETS)
//   cabinet_parts.csv  one cabinet's parts, each part's share of the whole
//
// The curves come from the models themselves, which no host can reach.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/block_loop.h"
#include "engine/controls.h"
#include "engine/pot_taper.h"
#include "engine/preamp_engine.h"
#include "kit/loaded_plugin.h"
#include "kit/playback.h"
#include "kit/spectrum.h"
#include "models/tone_stack.h"
#include "models/tone_stack_analog.h"
#include "models/triode_model.h"
#include "models/triode_stage.h"
#if defined(FERNWICK_PLOT_CABINETS)
#include "cabinets/cabinet_designs.h"
#include "cabinets/cabinet_model.h"
#include "cabinets/cabinets.h"
#endif

namespace {

using Complex = std::complex<double>;
using fernwick::kParameterTable;

constexpr double kRate = 48000.0;

// The tone stack at 48 kHz for these knobs, wired as the preamp wires it:
// driven by the first stage's plate, loaded by the 1 MΩ volume pot, each
// knob's row mapping it to a position along the pot's audio taper.
fernwick::ToneStack toneStackAt(float bass, float mid, float treble) {
    const fernwick::TriodeOperatingPoint firstStage = fernwick::solveOperatingPoint(fernwick::kFirstStageConfig);
    fernwick::ToneStack toneStack;
    toneStack.components.sourceResistance = fernwick::outputResistance(fernwick::kFirstStageConfig, firstStage);
    toneStack.components.loadResistance = 1000000.0;
    toneStack.sampleRate = kRate;
    toneStack.bassPosition = fernwick::potTaper(kParameterTable[fernwick::kBass].target(bass));
    toneStack.midPosition = fernwick::potTaper(kParameterTable[fernwick::kMid].target(mid));
    toneStack.treblePosition = fernwick::potTaper(kParameterTable[fernwick::kTreble].target(treble));
    toneStack.update();
    return toneStack;
}

Complex biquadResponse(const fernwick::BiquadCoefficients& c, Complex zInverse) {
    return (Complex(c.b0) + zInverse * (Complex(c.b1) + zInverse * Complex(c.b2))) /
           (1.0 + zInverse * (Complex(c.a1) + zInverse * Complex(c.a2)));
}

double decibels(double magnitude) { return 20.0 * std::log10(std::fmax(magnitude, 1e-12)); }

bool writeToneStack(const std::string& path) {
    struct Setting {
        const char* name;
        float bass, mid, treble;
    };
    const Setting settings[] = {
        {"bass 5 mid 5 treble 5", 5, 5, 5},   {"bass 10 mid 0 treble 10", 10, 0, 10},
        {"bass 0 mid 10 treble 0", 0, 10, 0}, {"bass 10 mid 10 treble 10", 10, 10, 10},
        {"bass 2 mid 5 treble 9", 2, 5, 9},
    };
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "setting,frequency_hz,analog_db,digital_db\n");
    for (const Setting& setting : settings) {
        const fernwick::ToneStack toneStack = toneStackAt(setting.bass, setting.mid, setting.treble);
        const fernwick::AnalogCoefficients analog = fernwick::computeAnalog(
            toneStack.components, toneStack.treblePosition, toneStack.midPosition, toneStack.bassPosition);
        for (int i = 0; i <= 400; ++i) {
            const double frequency = 10.0 * std::pow(2400.0, i / 400.0); // 10 Hz to 24 kHz
            const Complex s(0.0, 2.0 * std::numbers::pi * frequency);
            const Complex h = s * (analog.num1 + s * (analog.num2 + s * analog.num3)) /
                              (1.0 + s * (analog.den1 + s * (analog.den2 + s * analog.den3)));
            const Complex zInverse = std::polar(1.0, -2.0 * std::numbers::pi * frequency / kRate);
            const Complex d = biquadResponse(toneStack.firstSection.target, zInverse) *
                              biquadResponse(toneStack.secondSection.target, zInverse);
            std::fprintf(file, "%s,%.6g,%.6f,%.6f\n", setting.name, frequency, decibels(std::abs(h)),
                         decibels(std::abs(d)));
        }
    }
    return std::fclose(file) == 0;
}

bool writeTriode(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "stage,input_v,output_v,gain\n");
    const fernwick::TriodeStageConfig* configs[] = {&fernwick::kFirstStageConfig, &fernwick::kSecondStageConfig};
    for (int index = 0; index < 2; ++index) {
        fernwick::TriodeStage stage;
        stage.configure(*configs[index]);
        if (!stage.build(static_cast<float>(kRate)))
            return false;
        const double rest = stage.restDrive();
        const double halfRange = stage.config.tableHalfRange;
        const double h = stage.plateVoltageTable.step;
        auto output = [&](double x) {
            return fernwick::lookup(stage.plateVoltageTable, rest + x) - stage.step.restPlateVoltage;
        };
        for (int i = -2000; i <= 2000; ++i) {
            const double x = halfRange * i / 2000.0;
            const double gain = (output(x + h) - output(x - h)) / (2.0 * h);
            std::fprintf(file, "%d,%.6f,%.6f,%.6f\n", index + 1, x, output(x), gain);
        }
        std::printf("stage %d: small-signal gain at rest %.2f\n", index + 1, (output(h) - output(-h)) / (2.0 * h));
        stage.release();
    }
    return std::fclose(file) == 0;
}

// `length` samples of a sine that makes `periods` periods in every `window`.
std::vector<float> aliasingSine(std::size_t window, std::size_t periods, std::size_t length) {
    std::vector<float> sine(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(periods * (n % window)) / window;
        sine[n] = static_cast<float>(std::sin(phase));
    }
    return sine;
}

// The same sine through the preamp with its stages reading the plate curve
// plainly. The plug-in never plays that way, so no host can ask for it: the
// engine is driven here directly, every knob on its default but gain at 10.
std::vector<float> playedPlainly(const std::vector<float>& input) {
    const auto engine = std::make_unique<fernwick::PreampEngine>();
    if (!engine->construct(static_cast<float>(kRate))) {
        engine->releaseTables();
        return {};
    }
    engine->knobs[fernwick::kGain].target = kParameterTable[fernwick::kGain].target(10.0f);
    engine->refresh();
    std::vector<float> output(input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        output[n] = fernwick::processSample<fernwick::PlateReading::kPlain>(*engine, input[n]);
    engine->releaseTables();
    return output;
}

bool writeAliasing(const std::string& path) {
    // 1709 periods (a prime) in 16384 samples: 5006.1 Hz. Harmonics 1 to 4 lie
    // below 24 kHz; the energy on every other bin but DC is aliased.
    constexpr std::size_t kWindow = 16384;
    constexpr std::size_t kPeriods = 1709;
    constexpr std::size_t kSettling = 48000;
    const std::vector<float> sine = aliasingSine(kWindow, kPeriods, kSettling + kWindow);

    // As the plug-in plays it: the built library at gain 10, the rest at
    // their defaults.
    const fernwick::kit::LoadedPlugin plugin(FERNWICK_LIBRARY_PATH);
    if (plugin.descriptor() == nullptr) {
        std::fprintf(stderr, "plot_data: %s: %s\n", FERNWICK_LIBRARY_PATH, plugin.error().c_str());
        return false;
    }
    float controls[fernwick::kControlCount];
    std::copy(std::begin(fernwick::kit::kDefaultControls), std::end(fernwick::kit::kDefaultControls), controls);
    controls[fernwick::kGain] = 10.0f;
    const std::vector<float> outputs[2] = {fernwick::kit::playThrough(plugin.descriptor(), kRate, controls, sine),
                                           playedPlainly(sine)};
    std::vector<double> spectra[2];
    for (int plain = 0; plain < 2; ++plain) {
        if (outputs[plain].size() != sine.size())
            return false;
        const std::vector<double> window(outputs[plain].begin() + kSettling, outputs[plain].end());
        spectra[plain] = fernwick::kit::powerSpectrum(window);
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const double fundamental = spectra[0][kPeriods];
    std::fprintf(file, "frequency_hz,harmonic,anti_aliased_db,plain_db\n");
    for (std::size_t bin = 1; bin < spectra[0].size(); ++bin) {
        const bool harmonic = bin % kPeriods == 0;
        std::fprintf(file, "%.3f,%d,%.4f,%.4f\n", static_cast<double>(bin) * kRate / kWindow, harmonic ? 1 : 0,
                     10.0 * std::log10(std::fmax(spectra[0][bin] / fundamental, 1e-30)),
                     10.0 * std::log10(std::fmax(spectra[1][bin] / fundamental, 1e-30)));
    }
    return std::fclose(file) == 0;
}

#if defined(FERNWICK_PLOT_CABINETS)
// Log-spaced frequencies from 20 Hz to 24 kHz.
double plotFrequency(int i, int count) { return 20.0 * std::pow(1200.0, static_cast<double>(i) / count); }

bool writeCabinets(const std::string& path) {
    namespace cab = fernwick::cabinets;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "cabinet,frequency_hz,model_db,rendered_db\n");
    for (std::size_t c = 0; c < cab::kCabinetCount; ++c) {
        const auto cabinet = static_cast<cab::Cabinet>(c);
        std::vector<float> impulse(cab::impulseLength(kRate));
        if (cab::renderImpulse(cabinet, kRate, impulse.data()) != impulse.size())
            return false;
        // Padded to 2^16 samples: bins 0.73 Hz apart.
        std::vector<double> padded(65536, 0.0);
        std::copy(impulse.begin(), impulse.end(), padded.begin());
        const std::vector<Complex> spectrum = fernwick::kit::fourierTransform(padded);
        for (int i = 0; i <= 600; ++i) {
            const double frequency = plotFrequency(i, 600);
            const auto bin = static_cast<std::size_t>(std::lround(frequency * padded.size() / kRate));
            const double binFrequency = static_cast<double>(bin) * kRate / padded.size();
            std::fprintf(file, "%s,%.6g,%.6f,%.6f\n", cab::cabinetName(cabinet), binFrequency,
                         decibels(cab::modelMagnitude(cabinet, binFrequency)), decibels(std::abs(spectrum[bin])));
        }
    }
    return std::fclose(file) == 0;
}

bool writeCabinetParts(const std::string& path, fernwick::cabinets::Cabinet cabinet) {
    namespace cab = fernwick::cabinets;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const cab::CabinetModel model = cab::cabinetModel(*cab::cabinetDesign(cabinet));
    std::fprintf(file, "# %s\n", cab::cabinetName(cabinet));
    std::fprintf(file, "frequency_hz,box_db,standing_wave_db,voice_coil_db,cone_db,field_db,capsule_db,total_db\n");
    for (int i = 0; i <= 600; ++i) {
        const double frequency = plotFrequency(i, 600);
        const cab::CabinetParts parts = cab::cabinetParts(model, frequency);
        std::fprintf(file, "%.6g,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n", frequency, decibels(parts.boxResonance),
                     decibels(parts.standingWave), decibels(parts.voiceCoil), decibels(parts.coneBreakup),
                     decibels(parts.field), decibels(parts.capsule), decibels(parts.total()));
    }
    return std::fclose(file) == 0;
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool written = writeToneStack(folder + "/tone_stack.csv") && writeTriode(folder + "/triode.csv") &&
                   writeAliasing(folder + "/aliasing.csv");
#if defined(FERNWICK_PLOT_CABINETS)
    written = written && writeCabinets(folder + "/cabinets.csv") &&
              writeCabinetParts(folder + "/cabinet_parts.csv", fernwick::cabinets::Cabinet::Closed4x12);
#endif
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the data into %s\n", argv[0], folder.c_str());
        return 1;
    }
    std::printf("plot data in %s\n", folder.c_str());
    return 0;
}
