// A preset chosen while the guitar rings, as a guitarist does between two
// parts of a song: the controls step from one setting to another between two
// blocks, and every control glides there over its 20 ms. The glide must carry
// the loudness from one setting to the other without a burst: over the
// corpus, for every ordered pair of the defaults and the presets (as lilv
// reads them from the built bundle, played by the built library through
// lv2_descriptor), the peak of the 100 ms after the change stays within
// 1.5 dB of the louder of the two settings' own peaks over the same stretch,
// and so does every 5 ms RMS of the 200 ms after it.
//
// Each signal is switched where it is loudest: at the start of the 100 ms of
// it that hold the most energy, a chord or a note struck and ringing. An
// instance activated at the first setting plays half a second up to the
// change, then the second setting's values are written; against it, an
// instance at each setting alone plays the same stretch.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "kit/loaded_plugin.h"
#include "tests/support/bundle_reading.h"
#include "tests/support/control_values.h"
#include "tests/support/guitar_corpus.h"
#include "tests/support/readme_table.h"
#include "tests/support/threads.h"

namespace fernwick::test {

using namespace kit;
namespace {

struct Setting {
    std::string label;
    ControlValues controls;
};

// The defaults, then the presets from the cleanest to the most driven.
std::vector<Setting> readSettings(std::string& error) {
    const BundleReading reading = readBundle(FERNWICK_BUNDLE_DIR, FERNWICK_URI);
    if (!reading.found || reading.presets.empty()) {
        error = "no plug-in or no presets in " FERNWICK_BUNDLE_DIR;
        return {};
    }
    std::vector<Setting> settings{{"defaults", controlValues()}};
    for (const Preset& preset : reading.presets) {
        Setting setting{preset.label, controlValues()};
        for (const ControlPort& port : reading.controls) {
            const auto value = preset.values.find(port.symbol);
            if (value == preset.values.end()) {
                error = preset.label + " does not set " + port.symbol;
                return {};
            }
            setting.controls[port.index - kFirstControlPort] = value->second;
        }
        settings.push_back(setting);
    }
    std::stable_sort(settings.begin() + 1, settings.end(), [](const Setting& a, const Setting& b) {
        return std::pair(a.controls[kGain], a.label) < std::pair(b.controls[kGain], b.label);
    });
    return settings;
}

constexpr double kPreroll = 0.5;     // s played at the first setting before the change
constexpr double kPeakSpan = 0.1;    // s after the change whose peak is compared
constexpr double kRmsSpan = 0.2;     // s after the change whose 5 ms RMS is compared
constexpr double kRmsWindow = 0.005; // s
constexpr std::size_t kBlock = 256;

// Where a signal is played and switched: samples [begin, end), the change
// at `change`, a block boundary of the host's.
struct Stretch {
    std::size_t begin = 0;
    std::size_t change = 0;
    std::size_t end = 0;
};

Stretch loudestStretch(const CorpusSignal& signal) {
    const auto seconds = [&signal](double s) { return static_cast<std::size_t>(s * signal.rate); };
    const std::size_t heard = seconds(kPeakSpan);
    const std::size_t step = seconds(0.01);
    const std::vector<float>& x = signal.samples;
    Stretch best;
    double most = -1.0;
    for (std::size_t c = seconds(kPreroll); c + seconds(kRmsSpan) <= x.size(); c += step) {
        double energy = 0.0;
        for (std::size_t i = c; i < c + heard; ++i)
            energy += static_cast<double>(x[i]) * x[i];
        if (energy > most) {
            most = energy;
            best = {c - seconds(kPreroll), c, c + seconds(kRmsSpan)};
        }
    }
    return best;
}

// Plays input[from, to) through the instance in blocks of kBlock, the last
// one shorter, into output at the same positions.
void play(HostedInstance& instance, const std::vector<float>& input, std::vector<float>& output, std::size_t from,
          std::size_t to) {
    for (std::size_t done = from; done < to; done += kBlock) {
        instance.connectAudio(input.data() + done, output.data() + done);
        instance.run(static_cast<std::uint32_t>(std::min(kBlock, to - done)));
    }
}

// The stretch as the instance plays it, activated at `first`, switched to
// `second` at the change (or left alone when `second` is null). Only the
// stretch's samples of the result are written.
std::vector<float> render(const CorpusSignal& signal, const Stretch& stretch, const ControlValues& first,
                          const ControlValues* second) {
    HostedInstance instance(builtPlugin().descriptor(), signal.rate);
    if (!instance.valid())
        return {};
    std::copy(first.begin(), first.end(), instance.controls);
    instance.activate();
    std::vector<float> output(signal.samples.size());
    play(instance, signal.samples, output, stretch.begin, stretch.change);
    if (second != nullptr)
        std::copy(second->begin(), second->end(), instance.controls);
    play(instance, signal.samples, output, stretch.change, stretch.end);
    return output;
}

// What a switched render does against the two settings on their own, in
// dB: how far its peak over kPeakSpan rises above the louder one's, how far
// its 5 ms RMS over kRmsSpan rises above the louder one's at worst, and how
// far it dips under the quieter one's. A low string's period is longer
// than the window, so which window its swings fall in depends on the
// phase, which the tone controls move as they glide: each window is held to
// the two settings over it and its neighbours (15 ms), which a burst of tens
// of milliseconds does not escape. Windows where both settings lie more than
// 40 dB under their loudest window of the span (a gap between staccato
// notes) are left out: a rise there stays far under what was just heard.
enum Measure { kPeak, kRms, kDip, kMeasureCount };

struct Rise {
    double value[kMeasureCount] = {};
};

// The worse of two values of a measure: the larger rise, the deeper dip.
bool worse(Measure measure, double a, double b) { return measure == kDip ? a < b : a > b; }

Rise riseOver(const std::vector<float>& switched, const std::vector<float>& first, const std::vector<float>& second,
              const Stretch& stretch, int rate) {
    const auto peakOf = [&stretch](const std::vector<float>& y, std::size_t length) {
        double peak = 0.0;
        for (std::size_t i = stretch.change; i < stretch.change + length; ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(y[i])));
        return peak;
    };
    const std::size_t peakLength = static_cast<std::size_t>(kPeakSpan * rate);
    Rise rise;
    rise.value[kPeak] = 20.0 * std::log10(peakOf(switched, peakLength) /
                                          std::max(peakOf(first, peakLength), peakOf(second, peakLength)));

    const std::size_t window = static_cast<std::size_t>(kRmsWindow * rate);
    const std::size_t windows = (stretch.end - stretch.change) / window;
    const auto energy = [&](const std::vector<float>& y, std::size_t w) {
        double sum = 0.0;
        for (std::size_t i = stretch.change + w * window; i < stretch.change + (w + 1) * window; ++i)
            sum += static_cast<double>(y[i]) * y[i];
        return sum;
    };
    double loudest = 0.0;
    for (std::size_t w = 0; w < windows; ++w)
        loudest = std::max({loudest, energy(first, w), energy(second, w)});
    rise.value[kRms] = -INFINITY;
    rise.value[kDip] = INFINITY;
    for (std::size_t w = 0; w < windows; ++w) {
        double louder = 0.0;
        double quieter = INFINITY;
        for (std::size_t v = w > 0 ? w - 1 : 0; v <= w + 1 && v < windows; ++v) {
            louder = std::max({louder, energy(first, v), energy(second, v)});
            quieter = std::min({quieter, energy(first, v), energy(second, v)});
        }
        if (louder < 1e-4 * loudest)
            continue;
        const double heard = energy(switched, w);
        rise.value[kRms] = std::max(rise.value[kRms], 10.0 * std::log10(heard / louder));
        rise.value[kDip] = std::min(rise.value[kDip], 10.0 * std::log10(heard / quieter));
    }
    return rise;
}

// A rise as the README prints it: signed, a true minus, one decimal.
std::string decibels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", std::fabs(value));
    std::string figure(text);
    if (figure != "0.0 dB")
        figure.insert(0, value < 0.0 ? "\u2212" : "+");
    return figure;
}

// The worst of each measure for one ordered pair over the corpus, and on
// which signal.
struct Worst {
    Rise rise{{-INFINITY, -INFINITY, INFINITY}};
    std::string signal[kMeasureCount];
};

struct Switching {
    std::string error;
    std::vector<Setting> settings;
    std::vector<std::vector<Worst>> worst; // [from][to]
    std::size_t signals = 0;
};

// Every ordered pair switched on one signal: rises[a][b], or an error.
struct SignalSwitching {
    std::string error;
    std::vector<std::vector<Rise>> rises;
};

SignalSwitching switchOn(const CorpusSignal& signal, const std::vector<Setting>& settings) {
    SignalSwitching result;
    if (signal.samples.empty()) {
        result.error = signal.name + ": not a readable mono WAV file in " FERNWICK_CORPUS_DIR;
        return result;
    }
    const Stretch stretch = loudestStretch(signal);
    if (stretch.end == 0) {
        result.error = signal.name + ": too short to be switched";
        return result;
    }
    const std::size_t n = settings.size();
    std::vector<std::vector<float>> own;
    for (const Setting& setting : settings)
        own.push_back(render(signal, stretch, setting.controls, nullptr));
    result.rises.assign(n, std::vector<Rise>(n));
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            if (a == b)
                continue;
            const std::vector<float> switched = render(signal, stretch, settings[a].controls, &settings[b].controls);
            if (switched.empty() || own[a].empty() || own[b].empty()) {
                result.error = "no instance at " + std::to_string(signal.rate) + " Hz";
                return result;
            }
            result.rises[a][b] = riseOver(switched, own[a], own[b], stretch, signal.rate);
        }
    }
    return result;
}

// The corpus's signals are shared out among threads, each playing its own
// instances; the worst of each pair is then taken in the corpus's order.
const Switching& measured() {
    static const Switching switching = [] {
        Switching m;
        if (builtPlugin().descriptor() == nullptr) {
            m.error = builtPlugin().error();
            return m;
        }
        m.settings = readSettings(m.error);
        if (!m.error.empty())
            return m;
        const std::vector<CorpusSignal>& signals = guitarCorpus();
        std::vector<SignalSwitching> results(signals.size());
        std::atomic<std::size_t> next{0};
        runOnThreads(8, [&] {
            for (std::size_t i = next++; i < signals.size(); i = next++)
                results[i] = switchOn(signals[i], m.settings);
        });

        const std::size_t n = m.settings.size();
        m.worst.assign(n, std::vector<Worst>(n));
        for (std::size_t i = 0; i < signals.size(); ++i) {
            if (!results[i].error.empty()) {
                m.error = results[i].error;
                return m;
            }
            for (std::size_t a = 0; a < n; ++a) {
                for (std::size_t b = 0; b < n; ++b) {
                    if (a == b)
                        continue;
                    const Rise& rise = results[i].rises[a][b];
                    Worst& worst = m.worst[a][b];
                    for (const Measure measure : {kPeak, kRms, kDip}) {
                        if (worse(measure, rise.value[measure], worst.rise.value[measure])) {
                            worst.rise.value[measure] = rise.value[measure];
                            worst.signal[measure] = signals[i].name;
                        }
                    }
                }
            }
            ++m.signals;
        }
        return m;
    }();
    return switching;
}

// The worst pair, by the larger of its two rises, and the same two settings
// the other way round.
std::pair<std::size_t, std::size_t> worstPair(const Switching& m) {
    const auto rise = [&m](std::size_t a, std::size_t b) {
        return std::max(m.worst[a][b].rise.value[kPeak], m.worst[a][b].rise.value[kRms]);
    };
    std::pair<std::size_t, std::size_t> pair{0, 1};
    for (std::size_t a = 0; a < m.settings.size(); ++a)
        for (std::size_t b = 0; b < m.settings.size(); ++b)
            if (a != b && rise(a, b) > rise(pair.first, pair.second))
                pair = {a, b};
    return pair;
}

void writeReport(const Switching& m) {
    const char* titles[kMeasureCount] = {
        "Peak of the 100 ms after the change over the louder setting's own, worst signal",
        "5 ms RMS of the 200 ms after the change over the louder setting's own, worst window",
        "5 ms RMS of the 200 ms after the change under the quieter setting's own, deepest window",
    };
    std::string text;
    for (const Measure measure : {kPeak, kRms, kDip}) {
        text.append(measure == kPeak ? "" : "\n").append(titles[measure]).append("\n\n| from \\ to |");
        for (const Setting& setting : m.settings)
            text += " " + setting.label + " |";
        text += "\n|---|";
        for (std::size_t b = 0; b < m.settings.size(); ++b)
            text += "---|";
        text += "\n";
        for (std::size_t a = 0; a < m.settings.size(); ++a) {
            text += "| " + m.settings[a].label + " |";
            for (std::size_t b = 0; b < m.settings.size(); ++b) {
                if (a == b) {
                    text += " |";
                    continue;
                }
                const Worst& worst = m.worst[a][b];
                text.append(" ").append(decibels(worst.rise.value[measure]));
                text.append(" (").append(worst.signal[measure]).append(") |");
            }
            text += "\n";
        }
    }
    std::fputs(text.c_str(), stdout);
    const std::string path = std::string(FERNWICK_TEST_OUTPUT_DIR) + "/preset_switching.md";
    std::ofstream(path) << text;
    std::printf("(written to %s)\n", path.c_str());
}

TEST(PresetSwitching, LoudnessMovesFromOneSettingToTheOtherWithoutABurst) {
    const Switching& m = measured();
    ASSERT_TRUE(m.error.empty()) << m.error;
    ASSERT_GE(m.settings.size(), 6u);
    ASSERT_GE(m.signals, 10u);
    writeReport(m);
    for (std::size_t a = 0; a < m.settings.size(); ++a) {
        for (std::size_t b = 0; b < m.settings.size(); ++b) {
            if (a == b)
                continue;
            SCOPED_TRACE(m.settings[a].label + " -> " + m.settings[b].label);
            const Worst& worst = m.worst[a][b];
            EXPECT_LE(worst.rise.value[kPeak], 1.5) << "peak, on " << worst.signal[kPeak];
            EXPECT_LE(worst.rise.value[kRms], 1.5) << "5 ms RMS, on " << worst.signal[kRms];
            // Passing under the two settings, not far under: a control that
            // lagged its glide (or a glide stuck on the way) would leave a
            // hole in the playing.
            EXPECT_GE(worst.rise.value[kDip], -8.0) << "5 ms RMS, on " << worst.signal[kDip];
        }
    }
}

// The README gives the worst pair and the same pair the other way round, as
// measured.
TEST(PresetSwitching, ReadmeGivesTheWorstPairBothWays) {
    const Switching& m = measured();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const std::vector<std::vector<std::string>> table = readmeTable(
        FERNWICK_SOURCE_DIR "/README.md", "## Measured on guitar", {"Preset changed while playing", "Peak"});
    ASSERT_EQ(table.size(), 3u) << "a header and two rows under \"## Measured on guitar\" in README.md";
    const auto [a, b] = worstPair(m);
    const std::pair<std::size_t, std::size_t> ways[] = {{a, b}, {b, a}};
    for (std::size_t r = 0; r < 2; ++r) {
        const auto [from, to] = ways[r];
        const std::vector<std::string>& row = table[r + 1];
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], m.settings[from].label + " \u2192 " + m.settings[to].label);
        EXPECT_EQ(row[1], decibels(m.worst[from][to].rise.value[kPeak]));
        EXPECT_EQ(row[2], decibels(m.worst[from][to].rise.value[kRms]));
    }
}

} // namespace
} // namespace fernwick::test
