// The shortcuts of the run-time paths against the plain operations they stand
// for: the triode step against the tables' own lookup and antiderivatives,
// and the block loop over whole ranges (stretches, steady ranges) against
// ranges of one sample, bit for bit, in outputs and in every state they leave
// behind.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/block_loop.h"
#include "kit/guitar_phrase.h"
#include "models/triode_step.h"
#include "plugin/float_mode.h"
#include "tests/unit/instance_fixture.h"
#include "tests/unit/range_loops.h"
#include "tests/unit/triode_fixture.h"

namespace fernwick::test {

using namespace kit;
namespace {

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

struct StageSignal {
    const char* name;
    std::function<std::vector<double>(const TriodeStage&)> make;
};

const StageSignal kStageSignals[] = {
    {"Guitar",
     [](const TriodeStage&) {
         const std::vector<float> phrase = kit::guitarPhrase(48000.0, 0.5, 2.0f);
         return std::vector<double>(phrase.begin(), phrase.end());
     }},
    // Far beyond both ends of the tables, through grid conduction and cut-off.
    {"BeyondTheTables",
     [](const TriodeStage&) {
         std::vector<double> x(4000);
         for (std::size_t n = 0; n < x.size(); ++n)
             x[n] = 150.0 * std::sin(0.003 * static_cast<double>(n));
         return x;
     }},
    {"Silence", [](const TriodeStage&) { return std::vector<double>(500, 0.0); }},
    {"NaNAfterSound",
     [](const TriodeStage&) {
         std::vector<double> x(300, 0.3);
         x[200] = std::numeric_limits<double>::quiet_NaN();
         return x;
     }},
};

struct StageCase {
    const char* stageName;
    const TriodeStageConfig* config;
    float rate;
    StageSignal signal;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.stageName << c.signal.name; }

std::vector<StageCase> stageCases() {
    std::vector<StageCase> cases;
    for (const StageSignal& signal : kStageSignals) {
        cases.push_back({"First", &kFirstStageConfig, 48000.0f, signal});
        cases.push_back({"Second", &kSecondStageConfig, 44100.0f, signal});
    }
    return cases;
}

// A stage's step as the tables' own operations read it: the plate voltage as
// the mean of its curve over each step of the drive voltage (adaaValue), the
// plate current by lookup, each antiderivative computed afresh.
struct TableReading {
    const TriodeStage& stage;
    // The input network and the cathode at the stage's rate, from its
    // configuration, as the circuit gives them.
    double couplingCapResistance;
    double inputSeriesResistance;
    double cathodeFeed;
    double leakNodeGainConducting;
    double cathodeCapGain;
    double cathodeDenominator;
    double restPlateVoltage;
    double restPlateCurrent;
    double couplingCapVoltage = 0.0;
    double cathodeAcVoltage = 0.0;
    double previousDrive;

    explicit TableReading(const TriodeStage& built) : stage(built) {
        const TriodeStageConfig& c = built.config;
        const double fs = built.sampleRate;
        couplingCapResistance = 1.0 / (fs * c.couplingCapacitor);
        inputSeriesResistance = couplingCapResistance + c.seriesResistor;
        cathodeFeed = 1.0 + inputSeriesResistance / c.gridLeakResistor;
        leakNodeGainConducting =
            1.0 / (1.0 + inputSeriesResistance *
                             (1.0 / (c.gridConductionResistance + c.gridStopperResistor) + 1.0 / c.gridLeakResistor));
        cathodeCapGain = (1.0 / fs) / c.cathodeCapacitor;
        cathodeDenominator = 1.0 + (1.0 / fs) / (c.cathodeCapacitor * c.cathodeResistor);
        previousDrive = -(built.operatingPoint.cathodeVoltage * cathodeFeed);
        restPlateVoltage = lookup(built.plateVoltageTable, previousDrive);
        restPlateCurrent = lookup(built.plateCurrentTable, previousDrive);
    }

    double process(double x) {
        const double cathodeVoltage = cathodeAcVoltage + stage.operatingPoint.cathodeVoltage;
        const double source = x - couplingCapVoltage;
        const double drive = source - cathodeVoltage * cathodeFeed;
        const double plate = adaaValue(stage.plateVoltageTable, drive, previousDrive);
        previousDrive = drive;
        const bool blocked = drive <= 0.0;
        const double pushing = blocked ? source : source - cathodeVoltage - drive * leakNodeGainConducting;
        const double resistance =
            blocked ? inputSeriesResistance + stage.config.gridLeakResistor : inputSeriesResistance;
        couplingCapVoltage += couplingCapResistance * (pushing / resistance);
        const double current = lookup(stage.plateCurrentTable, drive);
        cathodeAcVoltage = (cathodeAcVoltage + cathodeCapGain * (current - restPlateCurrent)) / cathodeDenominator;
        return plate - restPlateVoltage;
    }
};

class StepAgainstTables : public ::testing::TestWithParam<StageCase> {};

// Every output and the state after every sample.
TEST_P(StepAgainstTables, SameBits) {
    const StageCase& c = GetParam();
    BuiltStage built(*c.config, c.rate);
    ASSERT_TRUE(built.built);
    TableReading reference(built.stage);
    const std::vector<double> input = c.signal.make(built.stage);
    TriodeStep step = built->step;
    for (std::size_t n = 0; n < input.size(); ++n) {
        const double expected = reference.process(input[n]);
        const double got = step.process(input[n]);
        ASSERT_EQ(bitsOf(got), bitsOf(expected)) << "sample " << n << ": " << got << " for " << expected;
        ASSERT_EQ(bitsOf(step.couplingCapVoltage), bitsOf(reference.couplingCapVoltage)) << "sample " << n;
        ASSERT_EQ(bitsOf(step.cathodeAcVoltage), bitsOf(reference.cathodeAcVoltage)) << "sample " << n;
        ASSERT_EQ(bitsOf(step.previousDrive), bitsOf(reference.previousDrive)) << "sample " << n;
        ASSERT_EQ(bitsOf(step.previousArea), bitsOf(antiderivative(built->plateVoltageTable, step.previousDrive)))
            << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, StepAgainstTables, ::testing::ValuesIn(stageCases()),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             return std::string(info.param.stageName) + info.param.signal.name;
                         });

// One step from rest for inputs whose drive voltage falls on a table point or
// a few ulps beside it, where the point found from the inverse spacing can be
// one off, in a stage's own step and in both lanes of a paired one: with the
// tables' own spacing; with a spacing of 3/256 V, whose inverse rounds down,
// so that a product lands below a point it should reach; and with 0.01 V, a
// spacing of 53 significant bits, by which a position is not found without
// the division (every drive voltage then takes the tables' own operations).
TEST(TriodeStep, BesideThePointsFromRest) {
    for (const TriodeStageConfig* config : {&kFirstStageConfig, &kSecondStageConfig}) {
        for (const double spacing : {0.0, 3.0 / 256.0, 0.01}) {
            BuiltStage built(*config);
            ASSERT_TRUE(built.built);
            if (spacing > 0.0) {
                built->plateVoltageTable.step = spacing;
                built->plateCurrentTable.step = spacing;
                built->fillStep();
            }
            const TriodeTransferTable& table = built->plateVoltageTable;
            const double restOffset = -built->restDrive();
            for (std::uint64_t i = 1; i < table.count - 1; i += 3) {
                double x = pointOf(table, i) + restOffset;
                for (int n = 0; n < 3; ++n)
                    x = std::nextafter(x, -1e9);
                for (int n = 0; n < 7; ++n, x = std::nextafter(x, 1e9)) {
                    TableReading reference(built.stage);
                    TriodeStep step = built->step;
                    TriodeStepPair pair = TriodeStepPair::of(built->step, built->step);
                    const double expected = reference.process(x);
                    ASSERT_EQ(bitsOf(step.process(x)), bitsOf(expected)) << "point " << i << ", input " << x;
                    ASSERT_EQ(bitsOf(step.cathodeAcVoltage), bitsOf(reference.cathodeAcVoltage)) << "point " << i;
                    const Double2 both = pair.process(Double2{x, x});
                    for (int lane = 0; lane < 2; ++lane) {
                        ASSERT_EQ(bitsOf(both[lane]), bitsOf(expected)) << "lane " << lane << ", point " << i;
                        ASSERT_EQ(bitsOf(pair.cathodeAcVoltage[lane]), bitsOf(reference.cathodeAcVoltage))
                            << "lane " << lane << ", point " << i;
                    }
                }
            }
        }
    }
}

// Two stages in the lanes of one paired step, each lane fed its own signal,
// against each stage's tables read alone: a lane beyond the tables, taking
// the midpoint, conducting or NaN beside one that is not must give, and
// leave, what its stage alone would, in both lanes.
struct PairCase {
    const char* name;
    const TriodeStageConfig* config[2];
    float rate[2];
    const char* signal[2]; // names in kStageSignals
};

const PairCase kPairCases[] = {
    {"GuitarBesideBeyond",
     {&kFirstStageConfig, &kSecondStageConfig},
     {48000.0f, 48000.0f},
     {"Guitar", "BeyondTheTables"}},
    {"BeyondBesideGuitar",
     {&kFirstStageConfig, &kSecondStageConfig},
     {48000.0f, 48000.0f},
     {"BeyondTheTables", "Guitar"}},
    {"SilenceBesideGuitar", {&kFirstStageConfig, &kSecondStageConfig}, {48000.0f, 44100.0f}, {"Silence", "Guitar"}},
    {"GuitarBesideSilence", {&kFirstStageConfig, &kSecondStageConfig}, {44100.0f, 48000.0f}, {"Guitar", "Silence"}},
    {"NaNBesideBeyond",
     {&kFirstStageConfig, &kSecondStageConfig},
     {48000.0f, 48000.0f},
     {"NaNAfterSound", "BeyondTheTables"}},
    {"BeyondBesideNaN",
     {&kSecondStageConfig, &kFirstStageConfig},
     {48000.0f, 48000.0f},
     {"BeyondTheTables", "NaNAfterSound"}},
    {"BothBeyond",
     {&kSecondStageConfig, &kFirstStageConfig},
     {96000.0f, 48000.0f},
     {"BeyondTheTables", "BeyondTheTables"}},
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

std::vector<double> stageSignal(const char* name, const TriodeStage& stage) {
    for (const StageSignal& signal : kStageSignals)
        if (std::string(signal.name) == name)
            return signal.make(stage);
    return {};
}

class PairAgainstTables : public ::testing::TestWithParam<PairCase> {};

// Every output and the state after every sample, lane by lane; the shorter
// signal repeats until the longer ends.
TEST_P(PairAgainstTables, SameBitsInEachLane) {
    const PairCase& c = GetParam();
    BuiltStage first(*c.config[0], c.rate[0]);
    BuiltStage second(*c.config[1], c.rate[1]);
    ASSERT_TRUE(first.built && second.built);
    const TriodeStage* stages[] = {&first.stage, &second.stage};
    TableReading references[] = {TableReading(first.stage), TableReading(second.stage)};
    const std::vector<double> inputs[] = {stageSignal(c.signal[0], first.stage),
                                          stageSignal(c.signal[1], second.stage)};
    ASSERT_FALSE(inputs[0].empty() || inputs[1].empty());
    TriodeStepPair pair = TriodeStepPair::of(first->step, second->step);
    const std::size_t length = std::max(inputs[0].size(), inputs[1].size());
    for (std::size_t n = 0; n < length; ++n) {
        const Double2 x{inputs[0][n % inputs[0].size()], inputs[1][n % inputs[1].size()]};
        const Double2 got = pair.process(x);
        for (int lane = 0; lane < 2; ++lane) {
            const double expected = references[lane].process(x[lane]);
            ASSERT_EQ(bitsOf(got[lane]), bitsOf(expected)) << "lane " << lane << ", sample " << n;
            ASSERT_EQ(bitsOf(pair.couplingCapVoltage[lane]), bitsOf(references[lane].couplingCapVoltage))
                << "lane " << lane << ", sample " << n;
            ASSERT_EQ(bitsOf(pair.cathodeAcVoltage[lane]), bitsOf(references[lane].cathodeAcVoltage))
                << "lane " << lane << ", sample " << n;
            ASSERT_EQ(bitsOf(pair.previousDrive[lane]), bitsOf(references[lane].previousDrive))
                << "lane " << lane << ", sample " << n;
            ASSERT_EQ(bitsOf(pair.previousArea[lane]),
                      bitsOf(antiderivative(stages[lane]->plateVoltageTable, pair.previousDrive[lane])))
                << "lane " << lane << ", sample " << n;
        }
    }
    // What the pair carried goes back to each stage's own step.
    TriodeStep a = first->step;
    TriodeStep b = second->step;
    pair.carryTo(a, b);
    EXPECT_EQ(bitsOf(a.couplingCapVoltage), bitsOf(references[0].couplingCapVoltage));
    EXPECT_EQ(bitsOf(b.cathodeAcVoltage), bitsOf(references[1].cathodeAcVoltage));
}

INSTANTIATE_TEST_SUITE_P(Lanes, PairAgainstTables, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// How the host sets the controls before a block that starts `seconds` into
// the performance.
using Automation = std::function<void(float* controls, std::size_t block, double seconds)>;

struct LoopCase {
    const char* name;
    double rate;
    std::vector<std::uint32_t> blocks; // cycled
    Automation automate;
    bool hostileInput; // NaN, infinities and absurd values among the samples
    bool inPlace;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

void allKnobs(float* controls, std::size_t, double t) {
    controls[kBass] = static_cast<float>(5.0 + 5.0 * std::sin(7.1 * t));
    controls[kMid] = static_cast<float>(5.0 + 5.0 * std::sin(9.3 * t + 1.0));
    controls[kTreble] = static_cast<float>(5.0 + 5.0 * std::sin(5.7 * t + 2.0));
    controls[kGain] = static_cast<float>(5.5 + 5.5 * std::sin(3.9 * t));
    controls[kLevel] = static_cast<float>(-9.0 + 9.0 * std::cos(4.3 * t));
}

const LoopCase kLoopCases[] = {
    {"Defaults", 48000.0, {256}, [](float*, std::size_t, double) {}, false, false},
    {"AllKnobsOddBlocks", 48000.0, {1, 15, 16, 17, 64, 333, 2}, allKnobs, false, false},
    {"AllKnobsInPlace44k1", 44100.0, {128, 7}, allKnobs, false, true},
    // Blocks of a few samples, in place: the loop's first and last samples,
    // which take one-stage steps, are most of each.
    {"SettledShortBlocksInPlace", 48000.0, {3, 2, 4, 1, 5}, [](float*, std::size_t, double) {}, false, true},
    // Knob steps between settled stretches: the loop goes from moving
    // smoothers and ramps to steady ranges and back.
    {"StepsIntoBoostAndBright",
     48000.0,
     {64, 100},
     [](float* controls, std::size_t block, double) {
         const std::size_t phase = block / 40 % 4;
         controls[kGain] = phase == 0 ? 3.0f : (phase == 1 ? 11.0f : 10.5f);
         controls[kBright] = phase >= 2 ? 1.0f : 0.0f;
         controls[kBass] = phase == 3 ? 8.0f : 5.0f;
     },
     false,
     false},
    {"LevelOnly",
     48000.0,
     {32},
     [](float* controls, std::size_t block, double) { controls[kLevel] = block % 50 < 25 ? -20.0f : 6.0f; },
     false,
     false},
    {"HostileInput8k", 8000.0, {16, 48}, allKnobs, true, false},
};

// The state the two loops must leave alike.
void expectSameState(PluginInstance& a, PluginInstance& b, std::size_t block) {
    const PreampEngine& e = a.engine;
    const PreampEngine& f = b.engine;
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        ASSERT_EQ(bitsOf(e.knobs[row].current), bitsOf(f.knobs[row].current))
            << "smoother " << row << ", block " << block;
    ASSERT_EQ(e.controlCountdown, f.controlCountdown) << "block " << block;
    for (std::uint32_t row = 0; row < kControlCount; ++row)
        ASSERT_EQ(bitsOf(e.lastApplied[row]), bitsOf(f.lastApplied[row])) << "row " << row << ", block " << block;
    const auto sectionsA = e.sections();
    const auto sectionsB = f.sections();
    for (std::size_t k = 0; k < PreampEngine::kSectionCount; ++k) {
        const RampedBiquad& s = *sectionsA[k];
        const RampedBiquad& t = *sectionsB[k];
        ASSERT_EQ(s.rampCounter, t.rampCounter) << "section " << k << ", block " << block;
        const float mineValues[] = {s.current.b0,   s.current.b1,   s.current.b2, s.current.a1, s.current.a2,
                                    s.increment.b0, s.increment.a1, s.state.s1,   s.state.s2};
        const float theirValues[] = {t.current.b0,   t.current.b1,   t.current.b2, t.current.a1, t.current.a2,
                                     t.increment.b0, t.increment.a1, t.state.s1,   t.state.s2};
        for (int v = 0; v < 9; ++v)
            ASSERT_EQ(bitsOf(mineValues[v]), bitsOf(theirValues[v])) << "section " << k << " value " << v;
    }
    ASSERT_EQ(bitsOf(e.brightNetwork.factorGain), bitsOf(f.brightNetwork.factorGain)) << "block " << block;
    ASSERT_EQ(bitsOf(e.brightNetwork.volume), bitsOf(f.brightNetwork.volume)) << "block " << block;
    ASSERT_EQ(bitsOf(e.brightNetwork.boost), bitsOf(f.brightNetwork.boost)) << "block " << block;
    const TriodeStep* stagesA[] = {&e.stage1.step, &e.stage2.step};
    const TriodeStep* stagesB[] = {&f.stage1.step, &f.stage2.step};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(bitsOf(stagesA[k]->couplingCapVoltage), bitsOf(stagesB[k]->couplingCapVoltage)) << "stage " << k;
        ASSERT_EQ(bitsOf(stagesA[k]->cathodeAcVoltage), bitsOf(stagesB[k]->cathodeAcVoltage)) << "stage " << k;
        ASSERT_EQ(bitsOf(stagesA[k]->previousDrive), bitsOf(stagesB[k]->previousDrive)) << "stage " << k;
        ASSERT_EQ(bitsOf(stagesA[k]->previousArea), bitsOf(stagesB[k]->previousArea)) << "stage " << k;
    }
    ASSERT_EQ(bitsOf(e.outputCoupling.capacitorVoltage), bitsOf(f.outputCoupling.capacitorVoltage))
        << "block " << block;
}

class LoopAgainstSamples : public ::testing::TestWithParam<LoopCase> {};

// Both loops run on twin instances fed the same controls and audio, in the
// processor mode run sets, with a second of audio in blocks: loop in the
// case's blocks, against reference (by default every sample its own range).
void expectSameBits(const LoopCase& c, RangeLoop loop, RangeLoop reference = processRangeBySample) {
    ConnectedInstance fast(c.rate);
    ConnectedInstance referenceTwin(c.rate);
    ASSERT_TRUE(fast.instance && referenceTwin.instance);
    fast->activate();
    referenceTwin->activate();

    std::vector<float> input = kit::guitarPhrase(c.rate, 1.0, 0.25f);
    if (c.hostileInput) {
        for (std::size_t n = 0; n < input.size(); n += 997)
            input[n] = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t n = 500; n < input.size(); n += 1499)
            input[n] = n % 2 ? std::numeric_limits<float>::infinity() : 1e12f;
        for (std::size_t n = 7000; n < 7400; ++n)
            input[n] = 90.0f * std::sin(0.05f * static_cast<float>(n));
    }
    std::vector<float> fastOut(input.size());
    std::vector<float> referenceOut(input.size());

    std::size_t done = 0;
    for (std::size_t block = 0; done < input.size(); ++block) {
        c.automate(fast.controls, block, static_cast<double>(done) / c.rate);
        c.automate(referenceTwin.controls, block, static_cast<double>(done) / c.rate);
        fast->pollControls();
        referenceTwin->pollControls();
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(c.blocks[block % c.blocks.size()], input.size() - done));
        const auto start = static_cast<std::uint32_t>(done);
        {
            const FlushToZeroScope flushToZero;
            if (c.inPlace) {
                std::copy(input.begin() + done, input.begin() + done + count, fastOut.begin() + done);
                loop(fast->engine, fastOut.data(), fastOut.data(), start, count);
            } else {
                loop(fast->engine, input.data(), fastOut.data(), start, count);
            }
            reference(referenceTwin->engine, input.data(), referenceOut.data(), start, count);
        }
        for (std::size_t n = done; n < done + count; ++n)
            ASSERT_EQ(bitsOf(fastOut[n]), bitsOf(referenceOut[n])) << "sample " << n << ", block " << block;
        ASSERT_NO_FATAL_FAILURE(expectSameState(*fast, *referenceTwin, block));
        done += count;
    }
}

// The copy this processor runs, as the plug-in does.
TEST_P(LoopAgainstSamples, SameBits) { expectSameBits(GetParam(), processRange); }

#if defined(__x86_64__) && defined(__GNUC__)
// The x86-64 copy for processors without FMA, which runs on every one: on a
// processor with FMA it is otherwise never run here.
TEST_P(LoopAgainstSamples, SameBitsWithoutFma) { expectSameBits(GetParam(), processRangeWithoutFma); }
#endif

// Every copy built into the library that this processor can run, the paired
// and the scalar form of each: against ranges of one sample, and against the
// other form in the same blocks, output and state after every block.
TEST_P(LoopAgainstSamples, EveryCopyAndTheOtherForm) {
    for (const LoopCopy& copy : runnableLoops()) {
        SCOPED_TRACE(copy.name);
        ASSERT_NO_FATAL_FAILURE(expectSameBits(GetParam(), copy.loop));
        if (copy.otherForm != nullptr) {
            ASSERT_NO_FATAL_FAILURE(expectSameBits(GetParam(), copy.loop, copy.otherForm));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LoopAgainstSamples, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace fernwick::test
