// Audio that no guitar produces: NaN, infinities and absurd values from the
// host leave the output finite, and once they have passed, the output comes
// back to what the same performance without them gives.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/instance_fixture.h"
#include "tools/guitar_phrase.h"

namespace fernwick::test {
namespace {

constexpr double kRate = 48000.0;

std::vector<float> render(std::vector<float> input, float gain, bool inPlace) {
    ConnectedInstance instance(kRate);
    instance.controls[3] = gain;
    instance.controls[5] = 1.0f;
    instance->activate();
    std::vector<float> output(input.size());
    for (std::size_t done = 0; done < input.size(); done += 256) {
        float* out = inPlace ? input.data() + done : output.data() + done;
        instance->connectPort(kPortInput, input.data() + done);
        instance->connectPort(kPortOutput, out);
        instance->run(static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done)));
    }
    return inPlace ? input : output;
}

struct Disturbance {
    const char* name;
    float value;
    std::size_t length; // samples
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

class BadAudio : public ::testing::TestWithParam<Disturbance> {};

TEST_P(BadAudio, OutputStaysFiniteAndRecovers) {
    const Disturbance& d = GetParam();
    const std::vector<float> clean = tools::guitarPhrase(kRate, 3.0);
    std::vector<float> disturbed = clean;
    const std::size_t at = 24000; // half a second in
    for (std::size_t i = at; i < at + d.length; ++i)
        disturbed[i] = d.value;

    for (float gain : {3.0f, 11.0f}) {
        for (bool inPlace : {false, true}) {
            const std::vector<float> reference = render(clean, gain, false);
            const std::vector<float> output = render(disturbed, gain, inPlace);
            float peak = 0.0f;
            for (float sample : reference)
                peak = std::fmax(peak, std::fabs(sample));
            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_TRUE(std::isfinite(output[i])) << d.name << ": sample " << i;
            // A second after the disturbance ended, within a thousandth of the
            // performance's peak (-60 dB) for the rest of the phrase.
            for (std::size_t i = at + d.length + 48000; i < output.size(); ++i)
                ASSERT_NEAR(output[i], reference[i], 1e-3f * peak)
                    << d.name << ", gain " << gain << ": sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, BadAudio,
    ::testing::Values(Disturbance{"NaN_burst", std::numeric_limits<float>::quiet_NaN(), 480},
                      Disturbance{"one_NaN", -std::numeric_limits<float>::quiet_NaN(), 1},
                      Disturbance{"plus_infinity", std::numeric_limits<float>::infinity(), 64},
                      Disturbance{"minus_infinity", -std::numeric_limits<float>::infinity(), 1},
                      Disturbance{"spike_1e12", 1e12f, 1},
                      Disturbance{"spike_minus_1e12", -1e12f, 1},
                      Disturbance{"largest_float", std::numeric_limits<float>::max(), 16},
                      Disturbance{"burst_1e6", 1e6f, 480}),
    [](const ::testing::TestParamInfo<Disturbance>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
