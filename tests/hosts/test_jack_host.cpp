// fernwick in a real-time graph: Debian's jackd on its dummy driver (no sound
// card, no desktop session), the plug-in hosted by jalv, and a JACK client of
// the test's own that plays a looped guitar phrase into it and measures what
// comes out. Controls are set by symbol on jalv's command line and through
// its console, then a factory preset is loaded; each step's loudness must be
// what the same settings give offline through the built library, and no xrun
// may be laid to jalv's client. Every process the test starts is stopped.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "tests/support/bundle_reading.h"
#include "tests/support/child_process.h"
#include "tests/support/command_output.h"
#include "tests/support/symbol_playback.h"

namespace fernwick::test {

using namespace kit;
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kPeriod = 256;
constexpr std::size_t kLoopLength = 48000; // samples: a one-second strum, looped
const char* const kPluginClient = "fernwick";

// How long each wait may last: many times what it takes on an idle machine,
// enough for a loaded one with two cores.
constexpr std::chrono::seconds kServerPatience{20};  // jackd answering
constexpr std::chrono::seconds kClientPatience{30};  // jalv's client active
constexpr std::chrono::seconds kConnectPatience{10}; // each connection held
constexpr std::chrono::seconds kCommandPatience{10}; // jalv's console done
constexpr std::chrono::seconds kSettlePatience{5};   // 0.3 s of the graph's time
constexpr std::chrono::seconds kListenPatience{15};  // 3 s of the graph's time at most
constexpr std::chrono::seconds kExitPatience{10};    // jalv or jackd ending

// The test's own JACK client: plays the loop into the plug-in and sums the
// energy that comes back over each whole pass of the loop, tagged with the
// step of the test that was current at the pass's start and at its end.
// Passes are summed, and cycles timed, from the moment jalv's client is
// active. Only the process thread writes the sums; they are read after it
// has stopped. What the test waits on while the graph runs (the samples
// heard, the whole passes at each step) it reads through atomics.
struct LoopClient {
    static constexpr std::size_t kMaxPasses = 256;
    static constexpr int kSteps = 4; // 0: between steps, then steps 1 to 3
    struct Pass {
        double energy = 0.0;
        int stepAtStart = -1;
        int stepAtEnd = -1;
    };

    std::vector<float> loop = kit::guitarPhrase(kRate, 1.0);
    jack_client_t* client = nullptr;
    jack_port_t* source = nullptr;
    jack_port_t* sink = nullptr;
    std::atomic<int> step{0};
    std::atomic<int> xruns{0};
    std::atomic<bool> measuring{false};
    std::atomic<std::size_t> heard{0}; // samples received since measuring began
    std::atomic<int> wholePasses[kSteps] = {};
    std::atomic<int> shortCycles{0};
    jack_nframes_t lastCycle = 0;   // frame time at the start of the previous cycle
    jack_time_t lastCycleStart = 0; // when this client began that cycle, in microseconds
    std::size_t position = 0;       // in the loop, of the next sample played
    std::size_t received = 0;       // samples received since measuring began
    std::size_t nonFinite = 0;
    Pass passes[kMaxPasses];

    // Ports the server has announced to this client. JACK 2 announces a
    // client's ports when that client activates, not when it registers them,
    // and only an active client's ports can be connected.
    std::mutex announcedMutex;
    std::set<std::string> announced;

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
        jack_set_port_registration_callback(client, &LoopClient::portRegistration, this);
        return source != nullptr && sink != nullptr && jack_activate(client) == 0;
    }

    static int process(jack_nframes_t frames, void* data) {
        LoopClient& self = *static_cast<LoopClient*>(data);
        auto* out = static_cast<float*>(jack_port_get_buffer(self.source, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self.sink, frames));
        const int step = self.step.load(std::memory_order_relaxed);
        const bool measuring = self.measuring.load(std::memory_order_acquire);
        self.timeCycle(frames, measuring);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            out[i] = self.loop[self.position];
            self.position = (self.position + 1) % self.loop.size();
            if (!measuring)
                continue;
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
                if ((self.received + 1) % self.loop.size() == 0 && p.stepAtStart == step && step >= 0 && step < kSteps)
                    self.wholePasses[step].fetch_add(1, std::memory_order_relaxed); // a whole pass ends
            }
            ++self.received;
        }
        self.heard.store(self.received, std::memory_order_release);
        return 0;
    }

    // This client begins each cycle before jalv's (its output feeds jalv's
    // input; jalv's output comes back through the connection that closes the
    // loop, a period late). A cycle that this client begins less than half a
    // period after it began the one before cut the one before short: jalv's
    // run in it had at most half a period before the server checked on it.
    void timeCycle(jack_nframes_t frames, bool counting) {
        const jack_time_t now = jack_get_time();
        const jack_nframes_t cycle = jack_last_frame_time(client);
        const double half = 0.5e6 * frames / kRate;
        if (counting && lastCycleStart != 0 && cycle - lastCycle == frames &&
            static_cast<double>(now - lastCycleStart) < half)
            shortCycles.fetch_add(1, std::memory_order_relaxed);
        lastCycle = cycle;
        lastCycleStart = now;
    }

    static int xrun(void* data) {
        static_cast<LoopClient*>(data)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // On the client's notification thread, not the process thread.
    static void portRegistration(jack_port_id_t id, int registered, void* data) {
        LoopClient& self = *static_cast<LoopClient*>(data);
        const jack_port_t* port = jack_port_by_id(self.client, id);
        if (port == nullptr)
            return;
        const std::lock_guard<std::mutex> lock(self.announcedMutex);
        if (registered)
            self.announced.insert(jack_port_name(port));
        else
            self.announced.erase(jack_port_name(port));
    }

    bool wasAnnounced(const std::string& port) {
        const std::lock_guard<std::mutex> lock(announcedMutex);
        return announced.count(port) != 0;
    }

    std::string announcedPorts() {
        const std::lock_guard<std::mutex> lock(announcedMutex);
        std::string text;
        for (const std::string& port : announced)
            text += (text.empty() ? "" : ", ") + port;
        return text.empty() ? "none" : text;
    }

    // Whether pass `index` was heard to its end and lay wholly within one
    // step. The pass under way when the client stopped was not, whatever
    // step it began and ended in.
    bool wholeAt(std::size_t index, int wanted) const {
        return index < std::min(kMaxPasses, received / loop.size()) && passes[index].stepAtStart == wanted &&
               passes[index].stepAtEnd == wanted;
    }

    // Each pass that lay wholly within one step, as "#index: RMS dB".
    std::string stepPasses(int wanted) const {
        std::ostringstream text;
        for (std::size_t i = 0; i < kMaxPasses; ++i)
            if (wholeAt(i, wanted))
                text << " #" << i << ": " << 10.0 * std::log10(passes[i].energy / static_cast<double>(loop.size()))
                     << " dB";
        return text.str();
    }

    // RMS in dB over the passes that lay wholly within one step.
    double stepRmsDb(int wanted, int& passCount) const {
        double energy = 0.0;
        passCount = 0;
        for (std::size_t i = 0; i < kMaxPasses; ++i) {
            if (wholeAt(i, wanted)) {
                energy += passes[i].energy;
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

// Whether a program the test started is still there, or how it ended.
std::string fate(ChildProcess& program) {
    if (program.running())
        return "still running";
    const int status = program.status();
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status)) +
               (WEXITSTATUS(status) == 127 ? " (not found, or not started)" : "");
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "gone";
}

// Every port in the graph, as the server lists them.
std::string graphPorts(jack_client_t* client) {
    std::string text;
    if (const char** ports = jack_get_ports(client, nullptr, nullptr, 0)) {
        for (const char** port = ports; *port != nullptr; ++port)
            text += (text.empty() ? "" : ", ") + std::string(*port);
        jack_free(ports);
    }
    return text.empty() ? "none" : text;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// jackd's refusal to connect a port of a client that has not activated yet:
// a client that has just started is in that state for a while after its
// ports exist.
const char* const kInactiveRefusal = "Cannot connect ports owned by inactive clients";

// Connects `from` to `to` and waits for the server's graph to hold the
// connection. A refusal because a client is not active yet is retried until
// `patience` has passed; any other refusal ends the attempt. Empty on
// success, else what went wrong.
std::string connectPorts(jack_client_t* client, const std::string& from, const std::string& to,
                         const ChildProcess& jackd, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int attempts = 0;
    int result = 0;
    for (;;) {
        const std::size_t refusals = occurrences(jackd.log(), kInactiveRefusal);
        result = jack_connect(client, from.c_str(), to.c_str());
        ++attempts;
        if (result == 0 || result == EEXIST)
            break;
        // jackd writes its reason before it answers the request.
        const bool notActiveYet = occurrences(jackd.log(), kInactiveRefusal) > refusals;
        if (!notActiveYet || std::chrono::steady_clock::now() >= deadline) {
            std::ostringstream failure;
            failure << "jack_connect " << from << " -> " << to << " returned " << result << " after " << attempts
                    << " attempt(s)" << (notActiveYet ? ", the client never becoming active" : "")
                    << "\nports in the graph: " << graphPorts(client) << "\njackd's output:\n"
                    << jackd.log();
            return failure.str();
        }
        std::this_thread::sleep_for(20ms);
    }
    const jack_port_t* port = jack_port_by_name(client, from.c_str());
    const bool held =
        waitFor([&] { return port != nullptr && jack_port_connected_to(port, to.c_str()) != 0; }, patience);
    if (held)
        return "";
    std::ostringstream failure;
    failure << "jack_connect " << from << " -> " << to << " returned " << result
            << " but the graph does not show the connection\nports in the graph: " << graphPorts(client)
            << "\njackd's output:\n"
            << jackd.log();
    return failure.str();
}

// jalv's console prints its prompt, "> ", when it starts and again each time
// it has carried out a command and is ready for the next.
std::size_t jalvPrompts(const std::string& output) { return occurrences(output, "> "); }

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
        if (candidate.label == "Light Crunch")
            preset = &candidate;
    ASSERT_NE(preset, nullptr) << "no preset labelled Light Crunch";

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
    const std::vector<float> loop = kit::guitarPhrase(kRate, 1.0);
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
    // touched and nothing else can join it, and logs of its own, so that a
    // run beside another in the same build folder keeps what it reads.
    const std::string server = "fernwick-test-" + std::to_string(getpid());
    const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                                                  "JACK_NO_AUDIO_RESERVATION=1", "LV2_PATH=" FERNWICK_LV2_PATH};
    const std::string logs = FERNWICK_TEST_OUTPUT_DIR;
    const std::string jackdLog = logs + "/jackd-" + std::to_string(getpid()) + ".log";
    const std::string jalvLog = logs + "/jalv-" + std::to_string(getpid()) + ".log";
    SCOPED_TRACE("logs: " + jackdLog + ", " + jalvLog);
    ChildProcess jackd({"jackd", "--name", server, "-d", "dummy", "-r", "48000", "-p", std::to_string(kPeriod)},
                       environment, jackdLog);
    ASSERT_TRUE(jackd.started());
    LoopClient client;
    // libjack complains on every attempt made before the server is up.
    jack_set_error_function([](const char*) {});
    const bool connected = waitFor([&] { return !jackd.running() || client.open(server); }, kServerPatience);
    jack_set_error_function([](const char* message) { std::fprintf(stderr, "libjack: %s\n", message); });
    ASSERT_TRUE(connected && jackd.running())
        << "waited up to " << kServerPatience.count() << " s for jackd to take the test's client on server " << server
        << "; jackd " << fate(jackd) << ", its output:\n"
        << jackd.log();
    EXPECT_EQ(jack_get_sample_rate(client.client), static_cast<jack_nframes_t>(kRate));
    EXPECT_EQ(jack_get_buffer_size(client.client), kPeriod);

    // jalv's standard output goes to a file, where the C library would hold
    // it back in blocks; unbuffered, it shows each prompt as it comes.
    ChildProcess jalv({"stdbuf", "-o0", "jalv", "-x", "-n", kPluginClient, "-c", "level=-30", FERNWICK_URI},
                      environment, jalvLog);
    ASSERT_TRUE(jalv.started());
    const std::string pluginIn = std::string(kPluginClient) + ":in";
    const std::string pluginOut = std::string(kPluginClient) + ":out";
    // jalv registers its ports some time before it activates its client; the
    // server announces them to the test's client only at that activation.
    const bool pluginActive =
        waitFor([&] { return !jalv.running() || (client.wasAnnounced(pluginIn) && client.wasAnnounced(pluginOut)); },
                kClientPatience);
    ASSERT_TRUE(pluginActive && jalv.running())
        << "waited up to " << kClientPatience.count() << " s for jalv to activate client " << kPluginClient
        << " with ports " << pluginIn << " and " << pluginOut << "; jalv " << fate(jalv)
        << "\nports in the graph: " << graphPorts(client.client)
        << "\nports announced as active: " << client.announcedPorts() << "\njalv's output so far:\n"
        << jalv.log() << "\njackd's output:\n"
        << jackd.log();
    client.measuring.store(true, std::memory_order_release);
    const std::string toPlugin =
        connectPorts(client.client, jack_port_name(client.source), pluginIn, jackd, kConnectPatience);
    ASSERT_TRUE(toPlugin.empty()) << toPlugin;
    const std::string fromPlugin =
        connectPorts(client.client, pluginOut, jack_port_name(client.sink), jackd, kConnectPatience);
    ASSERT_TRUE(fromPlugin.empty()) << fromPlugin;

    // Sends jalv console commands, one a line, and waits until jalv has
    // carried out every command sent so far.
    std::size_t commands = 0;
    const auto command = [&](const std::string& text) -> ::testing::AssertionResult {
        if (!jalv.send(text))
            return ::testing::AssertionFailure() << "jalv's console took no input:\n" << jalv.log();
        commands += occurrences(text, "\n");
        std::size_t prompts = 0;
        const bool done = waitFor([&] { return !jalv.running() || (prompts = jalvPrompts(jalv.log())) > commands; },
                                  kCommandPatience);
        if (done && jalv.running())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "waited up to " << kCommandPatience.count() << " s for jalv to carry out " << commands
               << " commands (its prompt shown " << commands + 1 << " times); saw " << prompts << " prompts, jalv "
               << fate(jalv) << "; its output so far:\n"
               << jalv.log();
    };
    // Each step, on the graph's own clock: once jalv has passed the change to
    // the plug-in, 300 ms for the smoothers to settle, then two whole passes
    // of the loop heard at that step.
    const auto listen = [&](int step) -> ::testing::AssertionResult {
        const std::size_t settle = static_cast<std::size_t>(0.3 * kRate);
        const std::size_t from = client.heard.load(std::memory_order_acquire);
        const auto heardSince = [&] { return client.heard.load(std::memory_order_acquire) - from; };
        if (!waitFor([&] { return heardSince() >= settle; }, kSettlePatience))
            return ::testing::AssertionFailure()
                   << "waited up to " << kSettlePatience.count() << " s for the graph to play " << settle
                   << " samples before step " << step << "; it played " << heardSince() << "\njackd's output:\n"
                   << jackd.log();
        client.step.store(step, std::memory_order_relaxed);
        const auto whole = [&] { return client.wholePasses[step].load(std::memory_order_relaxed); };
        if (!waitFor([&] { return whole() >= 2; }, kListenPatience))
            return ::testing::AssertionFailure()
                   << "waited up to " << kListenPatience.count() << " s for two whole passes of the loop at step "
                   << step << "; heard " << whole() << ", " << heardSince() << " samples in all\njackd's output:\n"
                   << jackd.log();
        client.step.store(0, std::memory_order_relaxed);
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(listen(1));
    ASSERT_TRUE(command("set level -10\nset treble 7\n"));
    ASSERT_TRUE(listen(2));
    // jalv 1.6 reads a preset's values only once its "presets" listing has
    // loaded them; choosing one straight away leaves the controls as they were.
    ASSERT_TRUE(command("presets\npreset " + preset->uri + "\n"));
    ASSERT_TRUE(listen(3));
    ASSERT_TRUE(command("controls\n"));
    EXPECT_TRUE(jalv.running()) << jalv.log();

    // Stop the graph, then every process, the last started first.
    const int xruns = client.xruns.load();
    jack_deactivate(client.client);
    jalv.closeInput(); // jalv's console ends on end of input
    const bool jalvExited = jalv.waitForExit(kExitPatience);
    EXPECT_TRUE(jalvExited) << "jalv did not exit at the end of its input";
    jalv.stop(2000ms);
    jack_client_close(client.client);
    client.client = nullptr;
    EXPECT_TRUE(jackd.stop(kExitPatience)) << "jackd needed SIGKILL";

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
        EXPECT_NEAR(rms, expected[static_cast<std::size_t>(step - 1)], 0.1)
            << "step " << step << ", its passes:" << client.stepPasses(step);
    }

    // No xrun laid to the plug-in: jalv's client still running its cycle (the
    // plug-in's run taking too long) or finishing late. A client reported as
    // "Triggered" had been woken but not yet given the processor, which is the
    // machine's scheduling, as is a late wake-up of the driver itself. So is a
    // cycle cut short (see LoopClient::timeCycle): jalv's client, woken late,
    // is still running at the next check however short the plug-in's run.
    // The reports laid to jalv's client may not outnumber those cycles; on a
    // machine that wakes each client in time there are none.
    const std::vector<std::string> reports = xrunReports(jackd.log());
    const int shortCycles = client.shortCycles.load();
    std::printf("xruns: %d seen by the test's client; jackd reported %zu; cycles cut short: %d\n", xruns,
                reports.size(), shortCycles);
    int laidToPlugin = 0;
    std::string laid;
    for (const std::string& report : reports) {
        std::printf("  %s\n", report.c_str());
        const bool namesPlugin = report.find("client = " + std::string(kPluginClient) + " ") != std::string::npos ||
                                 report.find("client " + std::string(kPluginClient) + " ") != std::string::npos;
        if (namesPlugin && report.find("state = Triggered") == std::string::npos) {
            ++laidToPlugin;
            laid += "\n  " + report;
        }
    }
    EXPECT_LE(laidToPlugin, shortCycles) << "jackd laid " << laidToPlugin << " xruns to jalv's client, in a run with "
                                         << shortCycles << " cycles cut short:" << laid;
    // A failed run leaves its logs behind.
    if (!HasFailure()) {
        std::remove(jackdLog.c_str());
        std::remove(jalvLog.c_str());
    }
}

// A mono 32-bit float WAV file of the samples, written by hand.
bool writeFloatWav(const std::string& path, const std::vector<float>& samples, std::uint32_t rate) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    const auto word = [file](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
    const auto half = [file](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    word(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    word(16);
    half(3); // IEEE float
    half(1);
    word(rate);
    word(rate * 4);
    half(4);
    half(32);
    std::fwrite("data", 1, 4, file);
    word(dataBytes);
    std::fwrite(samples.data(), 4, samples.size(), file);
    return std::fclose(file) == 0;
}

// The cabinet's impulse file kept in a session, as jalv keeps one: a state
// folder whose state.ttl names the file beside it. jalv, given the folder,
// restores the state into the cabinet, which loads the file before restore
// returns and says so in jalv's log; a session whose file has gone leaves
// the default cabinet playing and says that.
TEST(JackHost, JalvRestoresTheCabinetsImpulseFileFromASession) {
    const std::string cabinetUri = FERNWICK_CABINET_URI;
    if (cabinetUri.empty())
        GTEST_SKIP() << "this build has no cabinet";
    const std::string folder = std::string(FERNWICK_TEST_OUTPUT_DIR) + "/cabinet-session-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::vector<float> response(4800);
    for (std::size_t n = 0; n < response.size(); ++n)
        response[n] = static_cast<float>(std::exp(-static_cast<double>(n) / 480.0) * ((n * 7919) % 13 - 6) / 6.0);
    ASSERT_TRUE(writeFloatWav(folder + "/room.wav", response, 48000));
    const auto writeState = [&](const std::string& file) {
        FILE* state = std::fopen((folder + "/state.ttl").c_str(), "w");
        ASSERT_NE(state, nullptr);
        std::fprintf(
            state,
            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
            "<> a pset:Preset ;\n  lv2:appliesTo <%s> ;\n"
            "  lv2:port [ lv2:symbol \"cabinet\" ; pset:value 4.0 ] , [ lv2:symbol \"level\" ; pset:value 0.0 ] ;\n"
            "  state:state [ <%s#impulseFile> <%s> ; <%s#playingFile> true ] .\n",
            cabinetUri.c_str(), cabinetUri.c_str(), file.c_str(), cabinetUri.c_str());
        std::fclose(state);
    };

    const std::string server = "fernwick-cabinet-" + std::to_string(getpid());
    const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                                                  "JACK_NO_AUDIO_RESERVATION=1", "LV2_PATH=" FERNWICK_LV2_PATH};
    const std::string jackdLog = folder + "/jackd.log";
    ChildProcess jackd({"jackd", "--name", server, "-d", "dummy", "-r", "48000", "-p", "256"}, environment, jackdLog);
    ASSERT_TRUE(jackd.started());
    jack_set_error_function([](const char*) {});
    jack_client_t* probe = nullptr;
    const bool up = waitFor(
        [&] {
            if (!jackd.running())
                return true;
            probe = jack_client_open("fernwick-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                     nullptr, server.c_str());
            return probe != nullptr;
        },
        kServerPatience);
    jack_set_error_function([](const char* message) { std::fprintf(stderr, "libjack: %s\n", message); });
    ASSERT_TRUE(up && probe != nullptr) << "waited up to " << kServerPatience.count() << " s for jackd on server "
                                        << server << "; jackd " << fate(jackd) << ":\n"
                                        << jackd.log();
    jack_client_close(probe);

    struct Case {
        const char* name;
        std::string file;    // in state.ttl, relative to the folder
        std::string logSays; // what jalv's log shows once restored
    };
    for (const Case& c : {Case{"the file there", "room.wav", "fernwick cabinet: playing " + folder + "/room.wav"},
                          Case{"the file gone", "gone.wav", "playing the default cabinet instead"}}) {
        SCOPED_TRACE(c.name);
        writeState(c.file);
        const std::string jalvLog = folder + "/jalv-" + c.file + ".log";
        ChildProcess jalv({"stdbuf", "-o0", "jalv", "-x", "-n", "cabinet", "-l", folder}, environment, jalvLog);
        ASSERT_TRUE(jalv.started());
        const bool said = waitFor([&] { return !jalv.running() || jalv.log().find(c.logSays) != std::string::npos; },
                                  kClientPatience);
        EXPECT_TRUE(said && jalv.running())
            << "waited up to " << kClientPatience.count() << " s for jalv's log to say \"" << c.logSays << "\"; jalv "
            << fate(jalv) << ", its output:\n"
            << jalv.log();
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace fernwick::test
