#include "plugin/plugin_instance.h"

#include <bit>
#include <cstdlib>
#include <new>

#include "engine/block_loop.h"
#include "plugin/float_mode.h"

namespace fernwick {

static_assert(alignof(PluginInstance) <= alignof(std::max_align_t), "the record comes from malloc");

namespace {

bool isNaN(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7fffffffu) > 0x7f800000u; }

// The host's rate is used only once it is a rate the circuit can be tuned
// to: a rate of 0 or NaN would fill the tables with NaN, a negative one makes
// every smoother and filter diverge. The first test keeps the conversion to
// single precision within range.
bool usableSampleRate(double hostRate, float& rate) {
    if (!(hostRate > 0.0 && hostRate < 1.0e7))
        return false;
    rate = static_cast<float>(hostRate);
    return rate >= PluginInstance::kMinimumSampleRate && rate <= PluginInstance::kMaximumSampleRate;
}

} // namespace

PluginInstance* PluginInstance::create(double hostSampleRate) {
    float rate = 0.0f;
    if (!usableSampleRate(hostSampleRate, rate))
        return nullptr;

    void* memory = std::malloc(sizeof(PluginInstance));
    if (memory == nullptr)
        return nullptr;
    PluginInstance* instance = new (memory) PluginInstance;
    instance->rangeLoop = rangeLoopForProcessor();

    if (!instance->engine.construct(rate)) {
        destroy(instance);
        return nullptr;
    }
    // The timeout is still 0, so the gate stays disabled until the first run.
    instance->gate.setSampleRate(rate);
    return instance;
}

void PluginInstance::destroy(PluginInstance* instance) {
    if (instance == nullptr)
        return;
    instance->engine.releaseTables();
    instance->~PluginInstance();
    std::free(instance);
}

void PluginInstance::connectPort(std::uint32_t port, void* data) {
    switch (port) {
    case kPortInput:
        input = static_cast<const float*>(data);
        break;
    case kPortOutput:
        output = static_cast<float*>(data);
        break;
    default:
        if (port >= kFirstControlPort && port < kPortCount)
            controls[port - kFirstControlPort] = static_cast<const float*>(data);
        break;
    }
}

void PluginInstance::pollControls() {
    for (std::size_t row = 0; row < kControlCount; ++row) {
        if (controls[row] == nullptr)
            continue;
        const float value = *controls[row];
        if (isNaN(value))
            continue;
        const ParameterSpec& spec = kParameterTable[row];
        float clamped = value;
        if (value < spec.minimum)
            clamped = spec.minimum;
        else if (value > spec.maximum)
            clamped = spec.maximum;
        if (delivered[row] && lastValues[row] == clamped)
            continue;
        delivered[row] = true;
        lastValues[row] = clamped;
        setControl(static_cast<std::uint32_t>(row), clamped);
    }
}

void PluginInstance::activate() {
    for (bool& flag : delivered)
        flag = false;
    pollControls();
    engine.refresh();
    gate.reset();
    starting = true;
}

void PluginInstance::run(std::uint32_t sampleCount) {
    if (input == nullptr || output == nullptr)
        return;
    const FlushToZeroScope flushToZero;
    pollControls();
    gate.setTimeout(0.1f);
    if (sampleCount > 0) {
        // A host may write the controls after activate, before the first run
        // (file renderers do): that block starts at them, as an instance
        // activated with them would, rather than gliding from the defaults.
        if (starting) {
            engine.landOnTargets();
            starting = false;
        }
        // Controls moved while the gate slept take effect at the waking
        // sample, as if the instance had been started with them.
        gate.processBlock(
            input, output, 0, sampleCount,
            [this](std::uint32_t start, std::uint32_t count) { rangeLoop(engine, input, output, start, count); },
            [this] { engine.landOnTargets(); });
    }
}

} // namespace fernwick
