// The first block after activate starts at the controls it delivers. Hosts
// call the plug-in in different orders: a live host (jalv) connects and
// writes its controls before activate; file renderers write them after
// activate, before the first run. Nothing has been heard yet in either, so
// there is nothing to glide from: through the built library, in every order,
// the output equals, bit for bit, that of an instance activated with the
// values already in place.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include "engine/controls.h"
#include "kit/guitar_phrase.h"
#include "kit/loaded_plugin.h"
#include "kit/playback.h"
#include "tests/support/control_values.h"
#include "tests/support/factory_presets.h"

namespace fernwick::test {

using namespace kit;
namespace {

// The orders in which hosts bring an instance to its first block.
enum class Order {
    kControlsBeforeActivate, // connect, write, activate, run (a live host)
    kControlsAfterActivate,  // activate, connect, write, run (file renderers)
    kEmptyRunFirst,          // activate, connect, run(0), write, run
    kSilentBlockFirst,       // activate, connect, write, a block of silence before the note
    kReactivated,            // a note played at the defaults, deactivate, activate, write, run
};

struct FirstRun {
    const char* name;
    Order order;
    ControlValues controls;
    double rate;
};

void PrintTo(const FirstRun& c, std::ostream* out) { *out << c.name << " at " << c.rate << " Hz"; }

class FirstRunAfterActivate : public ::testing::TestWithParam<FirstRun> {};

constexpr std::uint32_t kBlock = 256;

// `input` in blocks of kBlock through an instance whose ports are connected.
void play(const LV2_Descriptor* plugin, LV2_Handle handle, const std::vector<float>& input,
          std::vector<float>& output) {
    output.assign(input.size(), 0.0f);
    for (std::size_t done = 0; done < input.size(); done += kBlock) {
        plugin->connect_port(handle, kPortInput, const_cast<float*>(input.data() + done));
        plugin->connect_port(handle, kPortOutput, output.data() + done);
        plugin->run(handle, static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, input.size() - done)));
    }
}

TEST_P(FirstRunAfterActivate, StartsAtTheDeliveredControls) {
    const FirstRun& c = GetParam();
    const LV2_Descriptor* plugin = builtPlugin().descriptor();
    ASSERT_NE(plugin, nullptr) << builtPlugin().error();
    std::vector<float> input = guitarPhrase(c.rate, 0.3, 0.35f);
    if (c.order == Order::kSilentBlockFirst)
        input.insert(input.begin(), kBlock, 0.0f);
    // The reference: the values in place before activate.
    const std::vector<float> expected = playThrough(plugin, c.rate, c.controls, input, kBlock);

    LV2_Handle handle = plugin->instantiate(plugin, c.rate, "", nullptr);
    ASSERT_NE(handle, nullptr);
    ControlValues ports = controlValues();
    const auto connectControls = [&] {
        for (std::uint32_t row = 0; row < kControlCount; ++row)
            plugin->connect_port(handle, kFirstControlPort + row, &ports[row]);
    };
    std::vector<float> scratch;
    switch (c.order) {
    case Order::kControlsBeforeActivate:
        connectControls();
        ports = c.controls;
        plugin->activate(handle);
        break;
    case Order::kControlsAfterActivate:
    case Order::kSilentBlockFirst:
        plugin->activate(handle);
        connectControls();
        ports = c.controls;
        break;
    case Order::kEmptyRunFirst:
        plugin->activate(handle);
        connectControls();
        scratch.assign(kBlock, 0.0f);
        plugin->connect_port(handle, kPortInput, scratch.data());
        plugin->connect_port(handle, kPortOutput, scratch.data());
        plugin->run(handle, 0);
        ports = c.controls;
        break;
    case Order::kReactivated:
        connectControls();
        plugin->activate(handle);
        play(plugin, handle, input, scratch);
        plugin->deactivate(handle);
        plugin->activate(handle);
        ports = c.controls;
        break;
    }
    std::vector<float> heard;
    play(plugin, handle, input, heard);
    plugin->cleanup(handle);

    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_EQ(std::memcmp(heard.data(), expected.data(), heard.size() * sizeof(float)), 0);
}

const ControlValues kBrightClean = controlValues({{kTreble, 8}, {kGain, 2}, {kLevel, 6}, {kBright, 1}});

INSTANTIATE_TEST_SUITE_P(
    Orders, FirstRunAfterActivate,
    ::testing::Values(
        FirstRun{"live_host_light_crunch", Order::kControlsBeforeActivate, kLightCrunch, 48000.0},
        FirstRun{"file_renderer_light_crunch", Order::kControlsAfterActivate, kLightCrunch, 48000.0},
        FirstRun{"file_renderer_edge_of_breakup_44k1", Order::kControlsAfterActivate, kEdgeOfBreakup, 44100.0},
        FirstRun{"file_renderer_bright_clean_96k", Order::kControlsAfterActivate, kBrightClean, 96000.0},
        FirstRun{"file_renderer_level_alone", Order::kControlsAfterActivate, controlValues({{kLevel, 12}}), 48000.0},
        FirstRun{"empty_run_first", Order::kEmptyRunFirst, kLightCrunch, 48000.0},
        FirstRun{"silent_block_first", Order::kSilentBlockFirst, kEdgeOfBreakup, 48000.0},
        FirstRun{"reactivated", Order::kReactivated, kLightCrunch, 48000.0}),
    [](const ::testing::TestParamInfo<FirstRun>& info) { return std::string(info.param.name); });

// Only the first block lands: a change written after it glides, as every
// change while sound plays does.
TEST(FirstRunAfterActivate, LaterChangesGlide) {
    const LV2_Descriptor* plugin = builtPlugin().descriptor();
    ASSERT_NE(plugin, nullptr) << builtPlugin().error();
    const double rate = 48000.0;
    const std::vector<float> note = guitarPhrase(rate, 0.3, 0.35f);
    const std::vector<float> lead(note.begin(), note.begin() + kBlock);
    const std::vector<float> rest(note.begin() + kBlock, note.end());

    HostedInstance changed(plugin, rate);
    HostedInstance fresh(plugin, rate);
    ASSERT_TRUE(changed.valid() && fresh.valid());
    changed.activate();
    std::vector<float> out(kBlock);
    changed.connectAudio(lead.data(), out.data());
    changed.run(kBlock);
    std::copy(kLightCrunch.begin(), kLightCrunch.end(), changed.controls);
    std::vector<float> heard(rest.size());
    changed.connectAudio(rest.data(), heard.data());
    changed.run(static_cast<std::uint32_t>(rest.size()));

    std::copy(kLightCrunch.begin(), kLightCrunch.end(), fresh.controls);
    fresh.activate();
    std::vector<float> expected(note.size());
    fresh.connectAudio(note.data(), expected.data());
    fresh.run(static_cast<std::uint32_t>(note.size()));
    // Gliding from the defaults, the first 10 ms after the change are far
    // from the new setting's.
    double largest = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < 480; ++i) {
        largest = std::max(largest, static_cast<double>(std::abs(heard[i] - expected[kBlock + i])));
        peak = std::max(peak, static_cast<double>(std::abs(expected[kBlock + i])));
    }
    EXPECT_GT(largest, 0.1 * peak);
}

} // namespace
} // namespace fernwick::test
