// libFuzzer target: drives the plug-in only through lv2_descriptor, as a
// careless or hostile host might: any sample rate, block sizes from 0 up,
// control values that are NaN, infinite or out of range, audio with NaN,
// infinities, subnormals and huge values, separate or shared buffers,
// unconnected ports, and the operations in any order.
//
// It stops on a crash or sanitizer report (the build adds AddressSanitizer
// and UndefinedBehaviorSanitizer), an output sample that is not finite or
// beyond the bound the circuit allows, an allocation or free inside run, or
// an instantiate that refuses a usable rate.

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <lv2/core/lv2.h>

#include "engine/controls.h"
#include "models/triode_model.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

// The largest output magnitude the circuit allows. The second stage's plate
// stays on its AC load line between the cathode voltage (the valve bottomed)
// and the line's zero-current end (cut off), and the stage's output is the
// plate's departure from rest: at most Vp0 - Vk0 below rest (278.41 V with the
// built-in values) and Ip0 x Rac above it (113.9 V), however hard it is
// driven; the tables hold only points of that curve, and the anti-aliased
// value is a mean over it. The output coupling capacitor passes that swing
// less what its charge holds back, and the charge is a running mean of the
// swing, so it lies within the same range: the coupled output stays within
// the range's width, 392.3 V, in either direction. The output is that times
// 1/16 and at most +12 dB of level (3.98107), about 97.6. A millivolt of
// headroom covers the rest value (tens of microvolts) and rounding.
float outputBound() {
    const fernwick::TriodeStageConfig& stage = fernwick::kSecondStageConfig;
    const fernwick::TriodeOperatingPoint rest = fernwick::solveOperatingPoint(stage);
    const double width = (rest.plateVoltage - rest.cathodeVoltage) + rest.plateCurrent * stage.acLoadResistance;
    return static_cast<float>((width + 1e-3) * 0.0625 * 3.9810717055349722);
}

float outputLimit = 0.0f;

constexpr std::uint32_t kMaxBlock = 4096;

bool insideRun = false;
std::size_t allocationsInRun = 0;

void onAllocation(const volatile void*, std::size_t) {
    if (insideRun)
        ++allocationsInRun;
}
void onFree(const volatile void*) {
    if (insideRun)
        ++allocationsInRun;
}

[[noreturn]] void fail(const char* what, double value) {
    std::fprintf(stderr, "fuzz_plugin: %s (%g)\n", what, value);
    std::abort();
}

float specialFloat(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return -std::numeric_limits<float>::quiet_NaN();
    case 2:
        return std::numeric_limits<float>::infinity();
    case 3:
        return -std::numeric_limits<float>::infinity();
    case 4:
        return std::numeric_limits<float>::denorm_min();
    case 5:
        return -1e-40f;
    case 6:
        return std::numeric_limits<float>::max();
    case 7:
        return -1e12f;
    case 8:
        return 0.0f;
    case 9:
        return 1e-4f;
    case 10:
        return data.ConsumeFloatingPointInRange<float>(-2.0f, 2.0f);
    default:
        return data.ConsumeFloatingPoint<float>();
    }
}

double sampleRate(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return 48000.0;
    case 1:
        return 44100.0;
    case 2:
        return 96000.0;
    case 3:
        return data.ConsumeFloatingPointInRange<double>(7000.0, 1600000.0);
    case 4:
        return 8000.0;
    case 5:
        return 1536000.0;
    case 6:
        return std::numeric_limits<double>::quiet_NaN();
    default:
        return data.ConsumeFloatingPoint<double>();
    }
}

bool usable(double rate) {
    if (!(rate > 0.0 && rate < 1e7))
        return false;
    const float r = static_cast<float>(rate);
    return r >= 8000.0f && r <= 1536000.0f;
}

struct Host {
    Host() {
        for (std::uint32_t row = 0; row < fernwick::kControlCount; ++row)
            controls[row] = fernwick::kParameterTable[row].defaultValue;
    }
    float input[kMaxBlock] = {};
    float output[kMaxBlock] = {};
    float controls[fernwick::kControlCount]; // the table's defaults to start

    const float* connectedInput = nullptr;
    float* connectedOutput = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    outputLimit = outputBound();
    std::fprintf(stderr, "fuzz_plugin: output bound %.4f\n", outputLimit);
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    const double rate = sampleRate(data);
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", nullptr);
    if (handle == nullptr) {
        if (usable(rate))
            fail("instantiate refused a usable rate", rate);
        return 0;
    }
    if (!usable(rate))
        fail("instantiate accepted an unusable rate", rate);

    static Host host;
    host = Host{};
    for (std::uint32_t row = 0; row < fernwick::kControlCount; ++row)
        descriptor->connect_port(handle, fernwick::kFirstControlPort + row, &host.controls[row]);

    for (int step = 0; step < 64 && data.remaining_bytes() > 0; ++step) {
        switch (data.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            descriptor->activate(handle);
            break;
        case 1:
            descriptor->deactivate(handle);
            break;
        case 2: { // audio ports: own buffers, one shared buffer, or none
            const int choice = data.ConsumeIntegralInRange<int>(0, 4);
            host.connectedInput = choice == 3 ? nullptr : host.input;
            host.connectedOutput = choice == 4 ? nullptr : (choice == 1 ? host.input : host.output);
            descriptor->connect_port(handle, fernwick::kPortInput, const_cast<float*>(host.connectedInput));
            descriptor->connect_port(handle, fernwick::kPortOutput, host.connectedOutput);
            break;
        }
        case 3: { // a control port to its value, to nothing, or an index up to three beyond the map
            using fernwick::kFirstControlPort, fernwick::kPortCount;
            const std::uint32_t port = data.ConsumeIntegralInRange<std::uint32_t>(kFirstControlPort, kPortCount + 2);
            const bool connect = data.ConsumeBool();
            descriptor->connect_port(handle, port,
                                     connect && port < kPortCount ? &host.controls[port - kFirstControlPort] : nullptr);
            break;
        }
        case 4:
            host.controls[data.ConsumeIntegralInRange<std::uint32_t>(0, fernwick::kControlCount - 1)] =
                specialFloat(data);
            break;
        case 5: { // a stretch of audio
            const std::uint32_t from = data.ConsumeIntegralInRange<std::uint32_t>(0, kMaxBlock - 1);
            const std::uint32_t length = data.ConsumeIntegralInRange<std::uint32_t>(1, kMaxBlock - from);
            const float value = specialFloat(data);
            const bool tone = data.ConsumeBool();
            for (std::uint32_t i = from; i < from + length; ++i)
                host.input[i] = tone ? value * std::sin(0.05f * static_cast<float>(i)) : value;
            break;
        }
        default: { // run a block: mostly short, sometimes long, sometimes empty
            const std::uint32_t n = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, 3)
                                                       : data.ConsumeIntegralInRange<std::uint32_t>(0, kMaxBlock);
            const bool processed = host.connectedInput != nullptr && host.connectedOutput != nullptr;
            allocationsInRun = 0;
            insideRun = true;
            descriptor->run(handle, n);
            insideRun = false;
            if (allocationsInRun != 0)
                fail("run allocated or freed memory", static_cast<double>(allocationsInRun));
            if (!processed)
                break;
            for (std::uint32_t i = 0; i < n; ++i) {
                const float y = host.connectedOutput[i];
                if (!std::isfinite(y))
                    fail("output not finite", y);
                if (std::fabs(y) > outputLimit)
                    fail("output beyond the circuit's bound", y);
            }
            break;
        }
        }
    }
    descriptor->cleanup(handle);
    return 0;
}
