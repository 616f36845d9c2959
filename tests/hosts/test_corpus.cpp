// The factory presets measured on guitar: recorded and synthesised guitar
// signals (the corpus, made in the build tree by tools/corpus) played through
// the built library, opened through dlopen, at the default settings and with
// each preset as lilv reads it from the built bundle, each signal at its own
// sample rate. Each signal has a kind (bright leads, lines, chords, the
// recordings, the demo phrase), and the presets' loudness is reported by kind
// as well as over the whole corpus.
// Every signal is played at every setting once per run: under CTest,
// corpus.measured runs this program with --measure first, and the tests read
// the file it writes (FERNWICK_CORPUS_MEASUREMENTS names it); run by hand,
// the program measures for itself. Either way the signals are shared out
// among threads. With --levels it measures settings given on its command
// line instead, to find a preset's level (see main).
// Loudness is EBU R128 integrated loudness (libebur128). Distortion is the
// share of the output's power that is not linearly coherent with the input:
// what no filter of the guitar could produce, so the tone stack's colour does
// not count, but intermodulation, aliasing and distortion that changes with
// the picking do. A harmonic that falls on one of the string's own partials,
// in the same phase window after window, passes for a filter's work: on
// guitar the figure is a lower bound, made to compare settings on the same
// signals.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "kit/loaded_plugin.h"
#include "kit/spectrum.h"
#include "tests/support/bundle_reading.h"
#include "tests/support/corpus_loudness.h"
#include "tests/support/guitar_corpus.h"
#include "tests/support/readme_table.h"
#include "tests/support/symbol_playback.h"
#include "tests/support/threads.h"

namespace fernwick::test {

using namespace kit;
namespace {

const std::string kOutputDir = FERNWICK_TEST_OUTPUT_DIR;

// What each kind of signal is, as the reports and the README name it, and
// how much of its power a dry guitar of that kind has above 2 kHz: a bright
// lead typically half of it (a high note's harmonics are nearly all up
// there), though a dark sampled steel string played high has less than a
// tenth; the rest from a tenth of a percent (nylon strings) to a fifth (a
// bridge pickup's pick attack, a thin-sounding sampled guitar).
struct Kind {
    std::string_view word; // as FERNWICK_CORPUS_KINDS gives it
    std::string_view label;
    double trebleAtLeast;
    double trebleAtMost;
    double trebleMedianAtLeast;
};
constexpr Kind kKinds[] = {
    {"lead", "Bright leads", 0.05, 0.85, 0.3},         {"line", "Lines and arpeggios", 0.001, 0.25, 0.0},
    {"chords", "Chords and rhythm", 0.001, 0.25, 0.0}, {"recorded", "Recorded", 0.001, 0.15, 0.0},
    {"phrase", "Demo phrase", 0.0, 1.0, 0.0},
};

const Kind* kindOf(std::string_view word) {
    for (const Kind& kind : kKinds)
        if (kind.word == word)
            return &kind;
    return nullptr;
}

// The peaks every source of the corpus is made at, as its signals' names end:
// "guit_em9-18" is the recording at -18 dBFS.
constexpr int kPeaks[] = {-18, -12, -6};

using Signal = CorpusSignal;

std::vector<std::string> corpusNames() { return commaList(FERNWICK_CORPUS_SIGNALS); }
std::vector<std::string> corpusKinds() { return commaList(FERNWICK_CORPUS_KINDS); }

// The signals in the lists' order, each with its kind (none where the kinds'
// list is short, which a test reports).
const std::vector<Signal>& corpus() { return guitarCorpus(); }

// Welch's averaged spectra: Hann windows of 4096 samples, half overlapping.
constexpr std::size_t kWindow = 4096;

std::vector<std::vector<std::complex<double>>> windowedTransforms(const std::vector<float>& samples) {
    static const std::vector<double> hann = [] {
        std::vector<double> w(kWindow);
        for (std::size_t i = 0; i < kWindow; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWindow);
        return w;
    }();
    std::vector<std::vector<std::complex<double>>> transforms;
    std::vector<double> segment(kWindow);
    for (std::size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow / 2) {
        for (std::size_t i = 0; i < kWindow; ++i)
            segment[i] = hann[i] * samples[begin + i];
        transforms.push_back(fourierTransform(segment));
    }
    return transforms;
}

// Bin k's power averaged over the windows.
std::vector<double> averagedPower(const std::vector<std::vector<std::complex<double>>>& transforms) {
    std::vector<double> power(kWindow / 2 + 1, 0.0);
    for (const auto& transform : transforms)
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(transform[k]);
    return power;
}

// The share of the output's power from 20 Hz to 20 kHz that is not linearly
// coherent with the input: the sum over bins of (1 - γ²)·Pyy over that of
// Pyy, with γ² = |Pxy|² / (Pxx·Pyy), so (1 - γ²)·Pyy = Pyy - |Pxy|² / Pxx.
double nonCoherentShare(const std::vector<std::vector<std::complex<double>>>& input,
                        const std::vector<std::vector<std::complex<double>>>& output, int rate) {
    const double binHz = static_cast<double>(rate) / kWindow;
    const std::size_t first = static_cast<std::size_t>(std::ceil(20.0 / binHz));
    const std::size_t last = std::min(kWindow / 2, static_cast<std::size_t>(20000.0 / binHz));
    double incoherent = 0.0;
    double total = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
        double pxx = 0.0;
        double pyy = 0.0;
        std::complex<double> pxy = 0.0;
        for (std::size_t w = 0; w < input.size(); ++w) {
            pxx += std::norm(input[w][k]);
            pyy += std::norm(output[w][k]);
            pxy += std::conj(input[w][k]) * output[w][k];
        }
        total += pyy;
        incoherent += pxx > 0.0 ? std::max(pyy - std::norm(pxy) / pxx, 0.0) : pyy;
    }
    return total > 0.0 ? incoherent / total : NAN;
}

// The non-coherent part's RMS as a percentage of the output's RMS: the
// square root of its share of the power, the figure a distortion meter
// gives.
double distortionPercent(double share) { return 100.0 * std::sqrt(share); }

// A figure as the README prints it: signed, with a true minus, but for zero.
std::string signedFigure(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    const bool zero = std::string(text).find_first_not_of("0.") == std::string::npos;
    return (zero ? "" : value < 0.0 ? "\u2212" : "+") + std::string(text);
}

// Writes a report beside the test program, whole or not at all, and prints it.
void report(const std::string& fileName, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    const std::string path = kOutputDir + "/" + fileName;
    const std::string partial = path + "." + std::to_string(getpid());
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), path.c_str());
    std::printf("(written to %s)\n", path.c_str());
}

struct Setting {
    std::string label;
    std::map<std::string, float> values;
};

// Every signal played at every setting, the defaults first.
struct Measurements {
    std::string error;
    std::vector<Setting> settings;
    std::vector<std::vector<double>> loudness; // [setting][signal], LUFS
    std::vector<std::vector<double>> share;    // [setting][signal], non-coherent share
};

// Plays each signal through the built library at each setting: the signals
// shared out among threads, each signal's spectra taken once for all the
// settings it is played at.
Measurements measure(const std::vector<ControlPort>& controls, const std::vector<Setting>& settings,
                     const std::vector<Signal>& signals) {
    Measurements m;
    m.settings = settings;
    m.loudness.assign(settings.size(), std::vector<double>(signals.size(), NAN));
    m.share.assign(settings.size(), std::vector<double>(signals.size(), NAN));
    if (builtPlugin().descriptor() == nullptr) {
        m.error = builtPlugin().error();
        return m;
    }
    std::vector<std::string> errors(signals.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < signals.size();) {
            const Signal& signal = signals[i];
            if (signal.samples.empty()) {
                errors[i] = signal.name + ": not a readable mono WAV file in " FERNWICK_CORPUS_DIR;
                continue;
            }
            const auto input = windowedTransforms(signal.samples);
            for (std::size_t s = 0; s < settings.size(); ++s) {
                const std::vector<float> output = playWithControls(builtPlugin().descriptor(), signal.rate, controls,
                                                                   settings[s].values, signal.samples);
                m.loudness[s][i] = integratedLoudness(output, signal.rate);
                if (!std::isfinite(m.loudness[s][i])) {
                    errors[i] = signal.name + " with " + settings[s].label + ": no loudness measured";
                    break;
                }
                m.share[s][i] = nonCoherentShare(input, windowedTransforms(output), signal.rate);
            }
        }
    };
    runOnThreads(8, work);
    for (const std::string& error : errors)
        if (m.error.empty())
            m.error = error;
    return m;
}

// The defaults and each preset as lilv reads them from the built bundle, from
// the cleanest preset to the most driven, as the tables list them.
struct BundleSettings {
    std::string error;
    std::vector<ControlPort> controls;
    std::vector<Setting> settings;
};

const BundleSettings& bundleSettings() {
    static const BundleSettings read = [] {
        BundleSettings b;
        const BundleReading reading = readBundle(FERNWICK_BUNDLE_DIR, FERNWICK_URI);
        if (!reading.found || reading.presets.empty()) {
            b.error = "no plug-in or no presets in " FERNWICK_BUNDLE_DIR;
            return b;
        }
        b.controls = reading.controls;
        Setting defaults{"defaults", {}};
        for (const ControlPort& port : reading.controls)
            defaults.values[port.symbol] = port.defaultValue;
        b.settings.push_back(defaults);
        for (const Preset& preset : reading.presets) {
            if (preset.values.size() != reading.controls.size()) {
                b.error = preset.label + " does not set every control";
                return b;
            }
            b.settings.push_back({preset.label, preset.values});
        }
        std::stable_sort(b.settings.begin() + 1, b.settings.end(), [](const Setting& x, const Setting& y) {
            return std::pair(x.values.at("gain"), x.label) < std::pair(y.values.at("gain"), y.label);
        });
        return b;
    }();
    return read;
}

// The measurements as a text file: a line per setting (its label, then each
// control as SYMBOL=VALUE), then a line per signal (its name, then its
// loudness at each setting, then its non-coherent share at each), tab
// separated, every number printed so that it reads back the same.
std::string measurementsText(const Measurements& m, const std::vector<Signal>& signals) {
    std::ostringstream text;
    char number[40];
    text << "settings\t" << m.settings.size() << "\n";
    for (const Setting& setting : m.settings) {
        text << setting.label;
        for (const auto& [symbol, value] : setting.values) {
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
            text << "\t" << symbol << "=" << number;
        }
        text << "\n";
    }
    text << "signals\t" << signals.size() << "\n";
    for (std::size_t i = 0; i < signals.size(); ++i) {
        text << signals[i].name;
        for (const auto* figures : {&m.loudness, &m.share})
            for (const std::vector<double>& setting : *figures) {
                std::snprintf(number, sizeof number, "%.17g", setting[i]);
                text << "\t" << number;
            }
        text << "\n";
    }
    return text.str();
}

// The measurements a file holds, if it holds them for these settings and
// signals; an error says why not.
Measurements readMeasurements(const std::string& path, const std::vector<Setting>& settings,
                              const std::vector<Signal>& signals) {
    Measurements m;
    std::ifstream file(path);
    if (!file) {
        m.error = path + ": not readable";
        return m;
    }
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    std::size_t r = 0;
    const auto header = [&](const char* word, std::size_t count) {
        return r < rows.size() && rows[r].size() == 2 && rows[r][0] == word && rows[r][1] == std::to_string(count);
    };
    if (!header("settings", settings.size())) {
        m.error = path + ": not measured at these settings";
        return m;
    }
    ++r;
    for (const Setting& setting : settings) {
        std::vector<std::string> expected = {setting.label};
        char number[40];
        for (const auto& [symbol, value] : setting.values) {
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
            expected.push_back(symbol + "=" + number);
        }
        if (r >= rows.size() || rows[r++] != expected) {
            m.error = path + ": not measured with " + setting.label + " as the bundle has it";
            return m;
        }
    }
    if (!header("signals", signals.size())) {
        m.error = path + ": not measured on this corpus";
        return m;
    }
    ++r;
    m.settings = settings;
    m.loudness.assign(settings.size(), std::vector<double>(signals.size()));
    m.share.assign(settings.size(), std::vector<double>(signals.size()));
    for (std::size_t i = 0; i < signals.size(); ++i, ++r) {
        if (r >= rows.size() || rows[r].size() != 1 + 2 * settings.size() || rows[r][0] != signals[i].name) {
            m.error = path + ": no figures for " + signals[i].name;
            return m;
        }
        for (std::size_t s = 0; s < settings.size(); ++s) {
            m.loudness[s][i] = std::strtod(rows[r][1 + s].c_str(), nullptr);
            m.share[s][i] = std::strtod(rows[r][1 + settings.size() + s].c_str(), nullptr);
        }
    }
    return m;
}

// The defaults and every preset on the whole corpus: read from the file
// corpus.measured wrote, where CTest names one, or measured here.
const Measurements& measurements() {
    static const Measurements measured = [] {
        const BundleSettings& bundle = bundleSettings();
        if (!bundle.error.empty())
            return Measurements{bundle.error, {}, {}, {}};
        if (const char* path = std::getenv("FERNWICK_CORPUS_MEASUREMENTS")) {
            Measurements m = readMeasurements(path, bundle.settings, corpus());
            if (m.error.empty())
                return m;
            std::printf("%s; measuring here\n", m.error.c_str());
        }
        return measure(bundle.controls, bundle.settings, corpus());
    }();
    return measured;
}

// The peak a signal's name gives it ("guit_em9-18": -18 dBFS), or 0.
int namedPeak(const std::string& name) {
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos)
        return 0;
    for (int peak : kPeaks)
        if (name.substr(dash) == std::to_string(peak))
            return peak;
    return 0;
}

// Each signal is a dry guitar at a DI box's level: one channel, at the rate
// it was recorded or rendered at, some seconds long, its peak the one its
// name gives (-18, -12 or -6 dBFS), and, but for the demo phrase, with the
// treble its kind of guitar playing has (kKinds).
TEST(Corpus, SignalsAreDryGuitarAtDiLevel) {
    ASSERT_GE(corpus().size(), 10u);
    std::string text = "| Signal | Kind | Rate | Duration | Peak | Power above 2 kHz |\n|---|---|---|---|---|---|\n";
    std::map<std::string, std::vector<double>> trebleShares; // per kind
    for (const Signal& signal : corpus()) {
        SCOPED_TRACE(signal.name);
        ASSERT_EQ(signal.channels, 1);
        ASSERT_FALSE(signal.samples.empty());
        EXPECT_TRUE(signal.rate == 44100 || signal.rate == 48000) << signal.rate;
        const double seconds = static_cast<double>(signal.samples.size()) / signal.rate;
        EXPECT_GE(seconds, 3.0);
        EXPECT_LE(seconds, 10.0);
        float peak = 0.0f;
        for (float sample : signal.samples)
            peak = std::max(peak, std::fabs(sample));
        const double peakDb = 20.0 * std::log10(peak);
        EXPECT_NEAR(peakDb, namedPeak(signal.name), 0.01);

        const std::vector<double> power = averagedPower(windowedTransforms(signal.samples));
        const double binHz = static_cast<double>(signal.rate) / kWindow;
        double above = 0.0;
        double total = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            total += power[k];
            if (k * binHz >= 2000.0)
                above += power[k];
        }
        const double treble = above / total;
        const Kind* kind = kindOf(signal.kind);
        ASSERT_NE(kind, nullptr) << "kind \"" << signal.kind << "\"";
        EXPECT_GE(treble, kind->trebleAtLeast) << kind->label;
        EXPECT_LE(treble, kind->trebleAtMost) << kind->label;
        trebleShares[signal.kind].push_back(treble);
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %s | %d Hz | %.2f s | %s dBFS | %.1f %% |\n", signal.name.c_str(),
                      signal.kind.c_str(), signal.rate, seconds, signedFigure(peakDb, 1).c_str(), 100.0 * treble);
        text += row;
    }
    text += "\n| Kind | Signals | Power above 2 kHz | Median |\n|---|---|---|---|\n";
    for (const Kind& kind : kKinds) {
        const std::vector<double>& shares = trebleShares[std::string(kind.word)];
        if (shares.empty())
            continue;
        const double middle = median(shares);
        EXPECT_GE(middle, kind.trebleMedianAtLeast) << kind.label;
        char row[160];
        std::snprintf(row, sizeof row, "| %s | %zu | %.1f to %.1f %% | %.1f %% |\n", std::string(kind.label).c_str(),
                      shares.size(), 100.0 * *std::min_element(shares.begin(), shares.end()),
                      100.0 * *std::max_element(shares.begin(), shares.end()), 100.0 * middle);
        text += row;
    }
    report("corpus_signals.md", text);
}

// The signals' kinds, which the tables are broken down by, come in a list
// beside the names': one known kind a signal, and every kind of playing
// there at each of the three peaks, as often at one as at another, since
// each source is made at all three.
TEST(Corpus, EverySignalHasAKindAndEachKindEveryPeak) {
    const std::vector<std::string> names = corpusNames();
    const std::vector<std::string> kinds = corpusKinds();
    ASSERT_EQ(kinds.size(), names.size()) << FERNWICK_CORPUS_KINDS;
    std::map<std::string, std::map<int, int>> counts; // kind, peak: signals
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(distinct.insert(names[i]).second) << "named twice";
        EXPECT_NE(kindOf(kinds[i]), nullptr) << "kind \"" << kinds[i] << "\"";
        const int peak = namedPeak(names[i]);
        EXPECT_NE(peak, 0) << "no peak in the name";
        ++counts[kinds[i]][peak];
    }
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.word);
        const std::map<int, int>& byPeak = counts[std::string(kind.word)];
        ASSERT_EQ(byPeak.size(), std::size(kPeaks)) << "signals at some peaks only";
        for (int peak : kPeaks)
            EXPECT_EQ(byPeak.at(peak), byPeak.begin()->second) << peak << " dBFS";
    }
    // The kinds a preset has to hold on most: several signals of each.
    for (const char* word : {"lead", "line", "chords", "recorded"})
        EXPECT_GE(counts[word][kPeaks[0]], 4) << word;
}

// A setting's loudness less the defaults' on the signals of one kind (on
// every signal when no kind is given): the median, and the signal furthest
// from the defaults.
struct LoudnessFigures {
    std::size_t signals = 0;
    double median = NAN;
    double worst = NAN;
    std::size_t worstSignal = 0; // its index in the corpus
    double lowest = NAN;
    double highest = NAN;
};

LoudnessFigures loudnessFigures(const Measurements& m, std::size_t setting, std::string_view kind = {}) {
    LoudnessFigures figures;
    std::vector<double> differences;
    const std::vector<Signal>& signals = corpus();
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (!kind.empty() && signals[i].kind != kind)
            continue;
        differences.push_back(m.loudness[setting][i] - m.loudness[0][i]);
        if (!(std::fabs(differences.back()) <= std::fabs(figures.worst))) {
            figures.worst = differences.back();
            figures.worstSignal = i;
        }
    }
    figures.signals = differences.size();
    figures.median = median(differences);
    if (!differences.empty()) {
        figures.lowest = *std::min_element(differences.begin(), differences.end());
        figures.highest = *std::max_element(differences.begin(), differences.end());
    }
    return figures;
}

// A cell of the table by kind: the median, and in brackets the worst signal.
std::string kindCell(const LoudnessFigures& figures) {
    if (figures.signals == 0)
        return "";
    return signedFigure(figures.median, 2) + " (" + signedFigure(figures.worst, 2) + ")";
}

// Switching presets must not jump in loudness on a real guitar: for each
// preset, the median over the corpus of its loudness less the defaults' is
// within half a loudness unit, and no signal is more than 2 LU off. The
// reports give the same per kind of signal, and per signal.
TEST(Corpus, PresetsAreAsLoudAsTheDefaults) {
    const Measurements& m = measurements();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const std::vector<Signal>& signals = corpus();
    char cell[200];
    std::string table = "| Setting | Loudness − defaults, median | Worst signal | Distortion, median | Level | "
                        "Level for a median of 0 |\n|---|---|---|---|---|---|\n";
    std::snprintf(cell, sizeof cell, "| defaults | | | %.1f %% | %s dB | |\n", distortionPercent(median(m.share[0])),
                  signedFigure(m.settings[0].values.at("level"), 1).c_str());
    table += cell;
    // One row a signal: the defaults' loudness, then each preset's difference.
    std::string bySignal = "| Signal | Kind | defaults |";
    for (std::size_t s = 1; s < m.settings.size(); ++s)
        bySignal += " " + m.settings[s].label + " |";
    bySignal += "\n|---|---|---|";
    for (std::size_t s = 1; s < m.settings.size(); ++s)
        bySignal += "---|";
    bySignal += "\n";
    for (std::size_t i = 0; i < signals.size(); ++i) {
        std::snprintf(cell, sizeof cell, "| %s | %s | %s LUFS |", signals[i].name.c_str(), signals[i].kind.c_str(),
                      signedFigure(m.loudness[0][i], 1).c_str());
        bySignal += cell;
        for (std::size_t s = 1; s < m.settings.size(); ++s)
            bySignal.append(" ").append(signedFigure(m.loudness[s][i] - m.loudness[0][i], 2)).append(" |");
        bySignal += "\n";
    }
    // By kind: the README's table, median (worst) in each cell, then the
    // same with the worst signals named.
    std::string byKind = "| Preset |";
    for (const Kind& kind : kKinds)
        byKind.append(" ").append(kind.label).append(" |");
    byKind += "\n|---|";
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
        byKind += "---|";
    byKind += "\n";
    std::string byKindNamed = "| Preset | Kind | Signals | Median | Worst signal |\n|---|---|---|---|---|\n";
    for (std::size_t s = 1; s < m.settings.size(); ++s) {
        byKind += "| " + m.settings[s].label + " |";
        for (const Kind& kind : kKinds) {
            const LoudnessFigures figures = loudnessFigures(m, s, kind.word);
            byKind += " " + kindCell(figures) + " |";
            if (figures.signals == 0)
                continue;
            std::snprintf(cell, sizeof cell, "| %s | %s | %zu | %s LU | %s LU (%s) |\n", m.settings[s].label.c_str(),
                          std::string(kind.label).c_str(), figures.signals, signedFigure(figures.median, 2).c_str(),
                          signedFigure(figures.worst, 2).c_str(), signals[figures.worstSignal].name.c_str());
            byKindNamed += cell;
        }
        byKind += "\n";
    }

    for (std::size_t s = 1; s < m.settings.size(); ++s) {
        SCOPED_TRACE(m.settings[s].label);
        const LoudnessFigures figures = loudnessFigures(m, s);
        EXPECT_NEAR(figures.median, 0.0, 0.5) << "median over the corpus, LU";
        EXPECT_NEAR(figures.worst, 0.0, 2.0) << "on " << signals[figures.worstSignal].name << ", LU";
        const double level = m.settings[s].values.at("level");
        std::snprintf(cell, sizeof cell, "| %s | %s LU | %s LU (%s) | %.1f %% | %s dB | %s dB |\n",
                      m.settings[s].label.c_str(), signedFigure(figures.median, 2).c_str(),
                      signedFigure(figures.worst, 2).c_str(), signals[figures.worstSignal].name.c_str(),
                      distortionPercent(median(m.share[s])), signedFigure(level, 1).c_str(),
                      signedFigure(level - figures.median, 1).c_str());
        table += cell;
    }
    report("corpus_presets.md", table);
    report("corpus_presets_by_kind.md", byKind + "\n" + byKindNamed);
    report("corpus_loudness_by_signal.md", bySignal);
}

// The measure itself, on a recorded signal: a filter and a delay leave the
// output wholly coherent with the input, whatever they do to its spectrum;
// noise that has nothing to do with the input counts at its share of the
// output's power.
TEST(Corpus, NonCoherentShareCountsWhatNoFilterExplains) {
    ASSERT_FALSE(corpus().empty());
    const Signal& signal = corpus().front();
    ASSERT_FALSE(signal.samples.empty()) << signal.name;
    const std::vector<float>& x = signal.samples;
    const auto input = windowedTransforms(x);

    // A one-pole low-pass at 1 kHz behind a delay of 37 samples.
    const double pole = std::exp(-2.0 * std::numbers::pi * 1000.0 / signal.rate);
    std::vector<float> filtered(x.size());
    double state = 0.0;
    for (std::size_t i = 37; i < x.size(); ++i) {
        state = (1.0 - pole) * x[i - 37] + pole * state;
        filtered[i] = static_cast<float>(state);
    }
    EXPECT_LT(nonCoherentShare(input, windowedTransforms(filtered), signal.rate), 3e-4);

    // White noise of a hundredth of the signal's power added.
    double power = 0.0;
    for (float sample : x)
        power += static_cast<double>(sample) * sample;
    const double scale = std::sqrt(0.01 * power / static_cast<double>(x.size()) * 3.0);
    std::uint32_t seed = 0x9e3779b9u;
    std::vector<float> noise(x.size());
    std::vector<float> noisy(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise[i] = static_cast<float>(scale * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        noisy[i] = x[i] + noise[i];
    }
    // What the noise is of the output's power from 20 Hz to 20 kHz.
    const std::vector<double> noisePower = averagedPower(windowedTransforms(noise));
    const std::vector<double> noisyPower = averagedPower(windowedTransforms(noisy));
    const double binHz = static_cast<double>(signal.rate) / kWindow;
    double inBand = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < noisePower.size(); ++k) {
        if (k * binHz >= 20.0 && k * binHz <= 20000.0) {
            inBand += noisePower[k];
            total += noisyPower[k];
        }
    }
    const double expected = inBand / total;
    EXPECT_GT(expected, 0.005);
    EXPECT_NEAR(nonCoherentShare(input, windowedTransforms(noisy), signal.rate), expected, 0.1 * expected);
}

// The preamp at its defaults (gain 3) stays close to clean: on the corpus its
// median non-coherent share is under a thousandth of the output's power, and
// below that of every preset driven at gain 8 or more.
TEST(Corpus, DefaultsDistortLessThanTheDrivenPresets) {
    const Measurements& m = measurements();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const std::vector<Signal>& signals = corpus();
    std::string bySignal = "| Signal |";
    for (const Setting& setting : m.settings)
        bySignal += " " + setting.label + " |";
    bySignal += "\n|---|";
    for (std::size_t s = 0; s < m.settings.size(); ++s)
        bySignal += "---|";
    bySignal += "\n";
    char cell[64];
    for (std::size_t i = 0; i < signals.size(); ++i) {
        bySignal += "| " + signals[i].name + " |";
        for (std::size_t s = 0; s < m.settings.size(); ++s) {
            std::snprintf(cell, sizeof cell, " %.1f %% |", distortionPercent(m.share[s][i]));
            bySignal += cell;
        }
        bySignal += "\n";
    }
    report("corpus_distortion_by_signal.md", bySignal);

    const double defaults = median(m.share[0]);
    EXPECT_LT(defaults, 0.001);
    std::size_t driven = 0;
    for (std::size_t s = 1; s < m.settings.size(); ++s) {
        if (m.settings[s].values.at("gain") < 8.0f)
            continue;
        ++driven;
        EXPECT_LT(defaults, median(m.share[s])) << m.settings[s].label;
    }
    EXPECT_GE(driven, 2u);
}

// The presets' names are promises about distortion at a guitar's own level:
// those named clean stay as clean as the defaults (within half a percentage
// point of their figure, which is mostly the measure's own floor), the edge
// of breakup is audibly past them, and the light crunch distorts most.
TEST(Corpus, PresetNamesSayHowMuchTheyDistort) {
    const Measurements& m = measurements();
    ASSERT_TRUE(m.error.empty()) << m.error;
    struct Promise {
        const char* label;
        double atLeast; // times the defaults' figure
        double atMost;  // percentage points above the defaults' figure
    };
    const Promise promises[] = {
        {"Clean", 0.0, 0.5},          {"Bright Jangle", 0.0, 0.5},
        {"Warm Clean", 0.0, 0.5},     {"Edge of Breakup", 1.5, 100.0},
        {"Light Crunch", 2.0, 100.0},
    };
    const double defaults = distortionPercent(median(m.share[0]));
    std::map<std::string, double> figures;
    for (std::size_t s = 1; s < m.settings.size(); ++s)
        figures[m.settings[s].label] = distortionPercent(median(m.share[s]));
    for (const Promise& promise : promises) {
        SCOPED_TRACE(promise.label);
        const auto figure = figures.find(promise.label);
        ASSERT_NE(figure, figures.end()) << "no preset of that name";
        EXPECT_GE(figure->second, promise.atLeast * defaults) << "defaults " << defaults << " %";
        EXPECT_LE(figure->second, defaults + promise.atMost) << "defaults " << defaults << " %";
    }
    const double most = figures.count("Light Crunch") ? figures.at("Light Crunch") : 0.0;
    for (const auto& [label, figure] : figures)
        EXPECT_LE(figure, most) << label;
}

// A figure of the README's tables ("−0.14 LU", "+1.20 LU (the demo
// phrase)", "1.4 %"): the number before its unit, a true minus read as one.
double readmeFigure(std::string text) {
    const std::string minus = "\u2212";
    if (text.rfind(minus, 0) == 0)
        text = "-" + text.substr(minus.size());
    return std::stod(text);
}

// The README's loudness and distortion table is the one this measures: each
// figure within the rounding it is printed with.
TEST(Corpus, ReadmeTableIsTheMeasuredOne) {
    const Measurements& m = measurements();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const std::vector<std::vector<std::string>> table = readmeTable(
        FERNWICK_SOURCE_DIR "/README.md", "## Measured on guitar", {"Preset", "Loudness − defaults, median"});
    ASSERT_FALSE(table.empty()) << "no loudness table under \"## Measured on guitar\" in README.md";
    ASSERT_EQ(table.size(), m.settings.size() + 1) << "a row for the defaults and for each preset";
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::vector<std::string>& row = table[r];
        ASSERT_EQ(row.size(), 4u) << "row " << r;
        SCOPED_TRACE(row[0]);
        std::size_t s = 0;
        while (s < m.settings.size() && (s == 0 ? "defaults" : m.settings[s].label) != row[0])
            ++s;
        ASSERT_LT(s, m.settings.size()) << "no such setting";
        EXPECT_NEAR(readmeFigure(row[3]), distortionPercent(median(m.share[s])), 0.051) << "distortion";
        if (s == 0)
            continue;
        const LoudnessFigures figures = loudnessFigures(m, s);
        EXPECT_NEAR(readmeFigure(row[1]), figures.median, 0.0051) << "median";
        EXPECT_NEAR(readmeFigure(row[2]), figures.worst, 0.0051) << "worst signal";
    }
}

// So is its table by kind of signal: a column a kind, in the order of
// kKinds, a row a preset, each cell the median and in brackets the worst
// signal ("+0.12 (−1.30)").
TEST(Corpus, ReadmeTableByKindIsTheMeasuredOne) {
    const Measurements& m = measurements();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const std::vector<std::vector<std::string>> table = readmeTable(
        FERNWICK_SOURCE_DIR "/README.md", "## Measured on guitar", {"Preset", std::string(kKinds[0].label)});
    ASSERT_FALSE(table.empty()) << "no table by kind under \"## Measured on guitar\" in README.md";
    std::vector<std::string> header = {"Preset"};
    for (const Kind& kind : kKinds)
        header.emplace_back(kind.label);
    EXPECT_EQ(table[0], header);
    ASSERT_EQ(table.size(), m.settings.size()) << "a row for each preset";
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::vector<std::string>& row = table[r];
        ASSERT_EQ(row.size(), header.size()) << "row " << r;
        SCOPED_TRACE(row[0]);
        std::size_t s = 1;
        while (s < m.settings.size() && m.settings[s].label != row[0])
            ++s;
        ASSERT_LT(s, m.settings.size()) << "no such preset";
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            SCOPED_TRACE(kKinds[k].label);
            const LoudnessFigures figures = loudnessFigures(m, s, kKinds[k].word);
            ASSERT_GT(figures.signals, 0u);
            const std::string& text = row[k + 1];
            const std::size_t bracket = text.find(" (");
            ASSERT_NE(bracket, std::string::npos) << text;
            EXPECT_NEAR(readmeFigure(text.substr(0, bracket)), figures.median, 0.0051) << "median";
            EXPECT_NEAR(readmeFigure(text.substr(bracket + 2)), figures.worst, 0.0051) << "worst signal";
        }
    }
}

// corpus.measured: the defaults and each preset measured on the corpus, the
// figures written to `path` whole or not at all.
int writeMeasurementsFile(const std::string& path) {
    const BundleSettings& bundle = bundleSettings();
    if (!bundle.error.empty()) {
        std::fprintf(stderr, "%s\n", bundle.error.c_str());
        return 1;
    }
    const Measurements m = measure(bundle.controls, bundle.settings, corpus());
    if (!m.error.empty()) {
        std::fprintf(stderr, "%s\n", m.error.c_str());
        return 1;
    }
    const std::string partial = path + "." + std::to_string(getpid());
    std::ofstream(partial) << measurementsText(m, corpus());
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: not written\n", path.c_str());
        return 1;
    }
    std::printf("%zu signals at %zu settings measured into %s\n", corpus().size(), m.settings.size(), path.c_str());
    return 0;
}

// A setting from the command line: a preset's label, SYMBOL=VALUE pairs, or
// the label then pairs that change the preset, separated by commas; what is
// not given is at its default.
bool parseSetting(const std::string& text, const BundleSettings& bundle, Setting& setting) {
    setting = {text, bundle.settings.front().values};
    for (const std::string& item : commaList(text)) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            const auto preset = std::find_if(bundle.settings.begin() + 1, bundle.settings.end(),
                                             [&item](const Setting& s) { return s.label == item; });
            if (preset == bundle.settings.end()) {
                std::fprintf(stderr, "no preset \"%s\"\n", item.c_str());
                return false;
            }
            setting.values = preset->values;
            continue;
        }
        const std::string symbol = item.substr(0, equals);
        char* end = nullptr;
        const float value = std::strtof(item.c_str() + equals + 1, &end);
        if (setting.values.count(symbol) == 0 || end == item.c_str() + equals + 1 || *end != '\0') {
            std::fprintf(stderr, "not a control's value: %s\n", item.c_str());
            return false;
        }
        setting.values[symbol] = value;
    }
    return true;
}

void printFigures(const Measurements& m, std::size_t s) {
    const std::vector<Signal>& signals = corpus();
    const LoudnessFigures all = loudnessFigures(m, s);
    std::printf("  at level %s dB: median %s LU, %s to %s LU, worst %s, distortion %.1f %% (defaults %.1f %%)\n",
                signedFigure(m.settings[s].values.at("level"), 1).c_str(), signedFigure(all.median, 2).c_str(),
                signedFigure(all.lowest, 2).c_str(), signedFigure(all.highest, 2).c_str(),
                signals[all.worstSignal].name.c_str(), distortionPercent(median(m.share[s])),
                distortionPercent(median(m.share[0])));
    for (const Kind& kind : kKinds) {
        const LoudnessFigures figures = loudnessFigures(m, s, kind.word);
        if (figures.signals > 0)
            std::printf("    %-20s median %s LU, %s to %s LU, worst %s\n", std::string(kind.label).c_str(),
                        signedFigure(figures.median, 2).c_str(), signedFigure(figures.lowest, 2).c_str(),
                        signedFigure(figures.highest, 2).c_str(), signals[figures.worstSignal].name.c_str());
    }
}

// --levels: each setting's loudness against the defaults on the corpus, then
// the level, in the presets' 0.5 dB steps, that brings its median nearest
// 0, and the figures measured again at that level.
int printLevels(int count, char** texts) {
    const BundleSettings& bundle = bundleSettings();
    if (!bundle.error.empty()) {
        std::fprintf(stderr, "%s\n", bundle.error.c_str());
        return 1;
    }
    std::vector<Setting> settings = {bundle.settings.front()};
    for (int i = 0; i < count; ++i) {
        Setting setting;
        if (!parseSetting(texts[i], bundle, setting))
            return 2;
        settings.push_back(setting);
    }
    Measurements m = measure(bundle.controls, settings, corpus());
    if (!m.error.empty()) {
        std::fprintf(stderr, "%s\n", m.error.c_str());
        return 1;
    }
    // The same settings at their levels for a median of 0, against the same
    // defaults.
    std::vector<Setting> leveled = {settings.front()};
    for (std::size_t s = 1; s < settings.size(); ++s) {
        Setting setting = settings[s];
        const double level = setting.values.at("level") - loudnessFigures(m, s).median;
        setting.values["level"] = static_cast<float>(std::round(2.0 * level) / 2.0);
        leveled.push_back(setting);
    }
    Measurements again = measure(bundle.controls, leveled, corpus());
    if (!again.error.empty()) {
        std::fprintf(stderr, "%s\n", again.error.c_str());
        return 1;
    }
    again.loudness[0] = m.loudness[0];
    for (std::size_t s = 1; s < settings.size(); ++s) {
        std::printf("%s:", settings[s].label.c_str());
        for (const auto& [symbol, value] : settings[s].values)
            std::printf(" %s=%g", symbol.c_str(), static_cast<double>(value));
        std::printf("\n");
        printFigures(m, s);
        std::printf("  level for a median of 0: %s dB\n", signedFigure(leveled[s].values.at("level"), 1).c_str());
        printFigures(again, s);
    }
    return 0;
}

} // namespace
} // namespace fernwick::test

// Besides the tests:
//   fernwick_corpus_tests --measure FILE
//       plays the corpus at the defaults and with each preset and writes
//       the figures to FILE for the tests to read (corpus.measured);
//   fernwick_corpus_tests --levels SETTING...
//       each SETTING ("Warm Clean", "Warm Clean,treble=5", "gain=2,mid=4.5")
//       against the defaults on the corpus, per kind of signal, and the
//       level for a median of 0 in 0.5 dB steps, measured again there.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return fernwick::test::writeMeasurementsFile(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--levels") == 0)
        return fernwick::test::printLevels(argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
