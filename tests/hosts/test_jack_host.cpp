// fernwick in a real-time graph: Debian's jackd on its dummy driver (no sound
// card, no desktop session), the plug-in hosted by jalv, and a JACK client of
// the test's own that plays a looped guitar phrase into it and measures what
// comes out. Controls are set by symbol on jalv's command line and through
// its console, then a factory preset is loaded; each step's loudness must be
// what the same settings give offline through the built library, and no xrun
// may be laid to jalv's client. Every process the test starts is stopped.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bundle_reading.h"
#include "tests/support/child_process.h"
#include "tests/support/command_output.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/symbol_playback.h"
#include "tools/guitar_phrase.h"

namespace fernwick::test {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kPeriod = 256;
constexpr std::size_t kLoopLength = 48000; // samples: a one-second strum, looped
const char* const kPluginClient = "fernwick";

// The test's own JACK client: plays the loop into the plug-in and sums the
// energy that comes back over each whole pass of the loop, tagged with the
// step of the test that was current at the pass's start and at its end. Only
// the process thread writes the sums; they are read after it has stopped.
struct LoopClient {
    static constexpr std::size_t kMaxPasses = 64;
    struct Pass {
        double energy = 0.0;
        int stepAtStart = -1;
        int stepAtEnd = -1;
    };

    std::vector<float> loop = tools::guitarPhrase(kRate, 1.0);
    jack_client_t* client = nullptr;
    jack_port_t* source = nullptr;
    jack_port_t* sink = nullptr;
    std::atomic<int> step{0};
    std::atomic<int> xruns{0};
    std::size_t position = 0; // in the loop, of the next sample played
    std::size_t received = 0; // samples received in all
    std::size_t nonFinite = 0;
    Pass passes[kMaxPasses];

    ~LoopClient() {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool open(const std::string& server) {
        if (client != nullptr)
            jack_client_close(client);
        jack_status_t status;
        client = jack_client_open("fernwick-test", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (client == nullptr)
            return false;
        source = jack_port_register(client, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        sink = jack_port_register(client, "listen", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &LoopClient::process, this);
        jack_set_xrun_callback(client, &LoopClient::xrun, this);
        return source != nullptr && sink != nullptr && jack_activate(client) == 0;
    }

    static int process(jack_nframes_t frames, void* data) {
        LoopClient& self = *static_cast<LoopClient*>(data);
        auto* out = static_cast<float*>(jack_port_get_buffer(self.source, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self.sink, frames));
        const int step = self.step.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            out[i] = self.loop[self.position];
            self.position = (self.position + 1) % self.loop.size();
            // The plug-in's answer, one period late; sums run over passes of
            // the received signal.
            const std::size_t pass = self.received / self.loop.size();
            if (pass < kMaxPasses) {
                Pass& p = self.passes[pass];
                if (self.received % self.loop.size() == 0)
                    p.stepAtStart = step;
                p.stepAtEnd = step;
                if (std::isfinite(in[i]))
                    p.energy += static_cast<double>(in[i]) * in[i];
                else
                    ++self.nonFinite;
            }
            ++self.received;
        }
        return 0;
    }

    static int xrun(void* data) {
        static_cast<LoopClient*>(data)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // RMS in dB over the passes that lay wholly within one step.
    double stepRmsDb(int wanted, int& passCount) const {
        double energy = 0.0;
        passCount = 0;
        for (const Pass& p : passes) {
            if (p.stepAtStart == wanted && p.stepAtEnd == wanted) {
                energy += p.energy;
                ++passCount;
            }
        }
        return 10.0 * std::log10(energy / static_cast<double>(passCount * loop.size()));
    }
};

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The last "symbol = value" line jalv printed for each symbol.
std::map<std::string, float> lastPrintedControls(const std::string& output) {
    std::map<std::string, float> values;
    for (const std::string& line : lines(output)) {
        std::string text = trimmed(line);
        while (text.rfind("> ", 0) == 0)
            text = text.substr(2);
        const std::size_t equals = text.find(" = ");
        if (equals == std::string::npos)
            continue;
        try {
            values[text.substr(0, equals)] = std::stof(text.substr(equals + 3));
        } catch (...) {
        }
    }
    return values;
}

// jackd's reports of late clients ("JackEngine::XRun: client = NAME was not
// finished, state = ...", "JackEngine::XRun: client NAME finished after
// current callback") and any other line that speaks of an xrun.
std::vector<std::string> xrunReports(const std::string& log) {
    std::vector<std::string> reports;
    for (const std::string& line : lines(log))
        if (line.find("XRun") != std::string::npos || line.find("xrun") != std::string::npos)
            reports.push_back(line);
    return reports;
}

TEST(JackHost, JalvRunsPresetAndControlsInARealTimeGraph) {
    ASSERT_NE(builtPlugin().descriptor(), nullptr) << builtPlugin().error();
    const BundleReading bundle = readBundle(FERNWICK_BUNDLE_DIR, FERNWICK_URI);
    ASSERT_TRUE(bundle.found);
    const Preset* preset = nullptr;
    for (const Preset& candidate : bundle.presets)
        if (candidate.label == "Crunch")
            preset = &candidate;
    ASSERT_NE(preset, nullptr) << "no preset labelled Crunch";

    // What each step should sound like: the same settings offline, through
    // the built library, over a pass of the loop once everything has settled.
    std::map<std::string, float> settings;
    for (const ControlPort& port : bundle.controls)
        settings[port.symbol] = port.defaultValue;
    std::vector<std::map<std::string, float>> steps;
    settings["level"] = -30.0f; // on jalv's command line
    steps.push_back(settings);
    settings["level"] = -10.0f; // through jalv's console
    settings["treble"] = 7.0f;
    steps.push_back(settings);
    steps.push_back(preset->values); // the preset
    const std::vector<float> loop = tools::guitarPhrase(kRate, 1.0);
    ASSERT_EQ(loop.size(), kLoopLength);
    std::vector<float> looped;
    for (int pass = 0; pass < 3; ++pass)
        looped.insert(looped.end(), loop.begin(), loop.end());
    std::vector<double> expected;
    for (const auto& values : steps) {
        const std::vector<float> output =
            playWithControls(builtPlugin().descriptor(), kRate, bundle.controls, values, looped, kPeriod);
        ASSERT_FALSE(output.empty());
        expected.push_back(rmsDb(output.data() + 2 * kLoopLength, output.data() + output.size()));
    }

    // A server of this test's own, so that nothing else on the machine is
    // touched and nothing else can join it.
    const std::string server = "fernwick-test-" + std::to_string(getpid());
    const std::vector<std::string> environment = {
        "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1",
        "LV2_PATH=" FERNWICK_LV2_PATH};
    const std::string logs = FERNWICK_TEST_OUTPUT_DIR;
    ChildProcess jackd({"jackd", "--name", server, "-d", "dummy", "-r", "48000", "-p", std::to_string(kPeriod)},
                       environment, logs + "/jackd.log");
    ASSERT_TRUE(jackd.started());
    LoopClient client;
    // libjack complains on every attempt made before the server is up.
    jack_set_error_function([](const char*) {});
    const bool connected = waitFor([&] { return !jackd.running() || client.open(server); }, 10s);
    jack_set_error_function([](const char* message) { std::fprintf(stderr, "libjack: %s\n", message); });
    ASSERT_TRUE(connected && jackd.running()) << "jackd did not start:\n" << jackd.log();
    EXPECT_EQ(jack_get_sample_rate(client.client), static_cast<jack_nframes_t>(kRate));
    EXPECT_EQ(jack_get_buffer_size(client.client), kPeriod);

    ChildProcess jalv({"jalv", "-x", "-n", kPluginClient, "-c", "level=-30", FERNWICK_URI}, environment,
                      logs + "/jalv.log");
    ASSERT_TRUE(jalv.started());
    const std::string pluginIn = std::string(kPluginClient) + ":in";
    const std::string pluginOut = std::string(kPluginClient) + ":out";
    ASSERT_TRUE(waitFor(
        [&] {
            return !jalv.running() || (jack_port_by_name(client.client, pluginIn.c_str()) != nullptr &&
                                       jack_port_by_name(client.client, pluginOut.c_str()) != nullptr);
        },
        10s) && jalv.running())
        << "jalv did not come up:\n" << jalv.log();
    ASSERT_EQ(jack_connect(client.client, jack_port_name(client.source), pluginIn.c_str()), 0);
    ASSERT_EQ(jack_connect(client.client, pluginOut.c_str(), jack_port_name(client.sink)), 0);

    // Each step: say what changes, give jalv a moment to pass it to the
    // plug-in and the smoothers time to settle, then listen for 3.2 s, which
    // holds two whole passes of the loop at least.
    const auto listen = [&](int step) {
        std::this_thread::sleep_for(300ms);
        client.step.store(step, std::memory_order_relaxed);
        std::this_thread::sleep_for(3200ms);
    };
    listen(1);
    ASSERT_TRUE(jalv.send("set level -10\nset treble 7\n"));
    client.step.store(0, std::memory_order_relaxed);
    listen(2);
    // jalv 1.6 reads a preset's values only once its "presets" listing has
    // loaded them; choosing one straight away leaves the controls as they were.
    ASSERT_TRUE(jalv.send("presets\npreset " + preset->uri + "\n"));
    client.step.store(0, std::memory_order_relaxed);
    listen(3);
    client.step.store(0, std::memory_order_relaxed);
    ASSERT_TRUE(jalv.send("controls\n"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(jalv.running()) << jalv.log();

    // Stop the graph, then every process, the last started first.
    const int xruns = client.xruns.load();
    jack_deactivate(client.client);
    jalv.closeInput(); // jalv's console ends on end of input
    const bool jalvExited = jalv.waitForExit(5000ms);
    EXPECT_TRUE(jalvExited) << "jalv did not exit at the end of its input";
    jalv.stop(2000ms);
    jack_client_close(client.client);
    client.client = nullptr;
    EXPECT_TRUE(jackd.stop(5000ms)) << "jackd needed SIGKILL";

    // jalv listed the preset, and its console's last listing of the
    // controls holds the preset's values.
    EXPECT_NE(jalv.log().find(preset->uri + " (" + preset->label + ")"), std::string::npos) << jalv.log();
    const std::map<std::string, float> shown = lastPrintedControls(jalv.log());
    for (const auto& [symbol, value] : preset->values) {
        const auto found = shown.find(symbol);
        ASSERT_NE(found, shown.end()) << symbol << " not listed:\n" << jalv.log();
        EXPECT_NEAR(found->second, value, 1e-6) << symbol;
    }

    // Each step sounded as its settings do offline.
    EXPECT_EQ(client.nonFinite, 0u);
    for (int step = 1; step <= 3; ++step) {
        int passes = 0;
        const double rms = client.stepRmsDb(step, passes);
        std::printf("step %d: %d whole passes, RMS %.3f dB, offline %.3f dB\n", step, passes, rms,
                    expected[static_cast<std::size_t>(step - 1)]);
        EXPECT_GE(passes, 2) << "step " << step;
        EXPECT_NEAR(rms, expected[static_cast<std::size_t>(step - 1)], 0.1) << "step " << step;
    }

    // No xrun laid to the plug-in: jalv's client still running its cycle (the
    // plug-in's run taking too long) or finishing late. A client reported as
    // "Triggered" had been woken but not yet given the processor, which is the
    // machine's scheduling, as is a late wake-up of the driver itself.
    const std::vector<std::string> reports = xrunReports(jackd.log());
    std::printf("xruns: %d seen by the test's client; jackd reported %zu\n", xruns, reports.size());
    for (const std::string& report : reports) {
        std::printf("  %s\n", report.c_str());
        const bool namesPlugin = report.find("client = " + std::string(kPluginClient) + " ") != std::string::npos ||
                                 report.find("client " + std::string(kPluginClient) + " ") != std::string::npos;
        EXPECT_FALSE(namesPlugin && report.find("state = Triggered") == std::string::npos) << report;
    }
}

} // namespace
} // namespace fernwick::test
