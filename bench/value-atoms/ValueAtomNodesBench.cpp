// A continuous parameter's node per 64-frame block, as the parent calls it:
// asleep, steady (kept awake), following a new value, ramping through an
// automation event, with one and four mono mappings (then clamp and decibel
// to linear), and with eight voices under a per-voice mapping. The mapped
// block's arithmetic (sources times amounts added, clamped, converted) also
// as a plain loop and as an Eigen array expression on the same input; and the
// readout's store against a plain one.

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/DecimalValueProcessor.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/FullRateMapping.h"

namespace {

using base::core::SmartPtr;
using engine::AudioBuffer;
using namespace tmo::core;
using tmo::test::FullRateMapping;
using tmo::test::seededRandomValues;

constexpr uint32_t FRAMES = 64;
constexpr float LOW = -60.0f;
constexpr float HIGH = 6.0f;

// Builds a node whose atom has a value type of 0 to 1, or of -60 to 6 dB converted to linear for
// the engine. Members are destroyed in reverse order, so the node goes before the type and atom it
// was made with, and the engine, constructed first, goes last.
struct Fixture {
    explicit Fixture(bool decibels)
    {
        tmo::test::engineModel();
        atom = SmartPtr<DecimalValueAtom>(new DecimalValueAtom());
        atom->initRelationships();
        type = SmartPtr<DecimalValueType>(new DecimalValueType());
        type->initRelationships();
        type->setMin(decibels ? LOW : 0.0);
        type->setMax(decibels ? HIGH : 1.0);
        type->setParameterSmoothing(true);
        if (decibels) {
            // The bounds and mappings stay in decibels while the output is linear: a value of -6
            // comes out as about 0.501.
            type->setDomain(NumericDomain::decibel);
            type->setEngineDomain(NumericDomain::linear);
        }
        auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
            atom->getClassDefinition()->getMember(base::core::String("value_type")));
        // Links the type to the atom through the atom's class definition. This comes before the
        // node is made from the atom, so the type is already in place then.
        definition->storeReadValue(atom.get(), type.get());
        node.reset(new DecimalValueAtomNode(atom.get(), decibels ? -6.0 : 0.0));
        node->build();
        node->updateProcessFunc();
        context.sampleRate = 48000;
        context.chunkLength = FRAMES;
        context.chunkCount = 1;
    }
    void run()
    {
        node->processFunc.call(&context);
        // Moves on after each call, so that every run is a new block to the node.
        ++context.chunkCount;
    }

    engine::test::TestEngine engine{48000, FRAMES};
    SmartPtr<DecimalValueAtom> atom;
    SmartPtr<DecimalValueType> type;
    std::unique_ptr<DecimalValueAtomNode> node;
    engine::Context context;
};

void BM_Asleep(benchmark::State& state)
{
    Fixture f(false);
    // One untimed block gives the node the chance to fall asleep, so the loop times only calls to
    // a sleeping node.
    f.run();
    for (auto _ : state) {
        f.run();
    }
    // An empty process function is what sleeping means here. Checked after the loop to keep the
    // test out of the timing; a node still awake turns the result into an error.
    if (!f.node->processFunc.isEmpty()) {
        state.SkipWithError("the node did not sleep");
    }
}
BENCHMARK(BM_Asleep);

void BM_Steady(benchmark::State& state)
{
    Fixture f(false);
    // These two settings keep the node processing although its value never changes; without them
    // this would measure the same as BM_Asleep.
    f.node->settableInputConnected = true;
    f.node->getReadout().shouldUpdate = true;
    for (auto _ : state) {
        f.run();
    }
}
BENCHMARK(BM_Steady);

void BM_Following(benchmark::State& state)
{
    Fixture f(false);
    f.node->publishedValue = 1.0f;
    for (auto _ : state) {
        // Put back to 0 in each iteration, so every block starts equally far from the published
        // 1.0; otherwise the smoother would approach it and later blocks would have less to do.
        f.node->smoother.output = 0.0;
        // Clears only the jump bit and leaves the other flags alone. The cast is there because ~
        // yields an int.
        f.node->valueFlags &= uint8_t(~ValueAtomNode::jump);
        f.run();
        benchmark::DoNotOptimize(f.node->getOutputBuffer().samples()[FRAMES - 1]);
    }
}
BENCHMARK(BM_Following);

void BM_Ramping(benchmark::State& state)
{
    Fixture f(false);
    std::unique_ptr<AutomationLaneSequencerChainBase> chain(f.node->createAutomationChain());
    f.node->attachAutomationChain(chain.get());
    f.context.advancing = true;
    engine::EventBufferBase* events = engine::EventBufferBase::create(17, 4);
    events->append(makeAutomationEvent(0, 1.0f, 1, int32_t(FRAMES)));
    for (auto _ : state) {
        // The start value and the event buffer are both set again for each block, so every
        // iteration ramps from 0 through the same event.
        f.node->smoother.current = 0.0;
        f.node->blockAutomationEvents = events;
        f.run();
        benchmark::DoNotOptimize(f.node->getOutputBuffer().samples()[FRAMES - 1]);
    }
    // The chain is declared after the fixture and so is destroyed before the node; it has to be
    // detached while both exist. The events are deleted only once no further block will run.
    f.node->detachAutomationChain();
    delete events;
}
BENCHMARK(BM_Ramping);

void BM_MonoMappings(benchmark::State& state)
{
    Fixture f(true);
    std::vector<std::unique_ptr<FullRateMapping>> mappings;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // Seeds 1, 2, ... give each mapping its own values, and the plain loop and Eigen versions
        // use the same seeds, so all three work on the same input.
        mappings.emplace_back(new FullRateMapping(seededRandomValues(FRAMES, unsigned(i + 1), 20.0f), false));
        f.node->addChildNode(0, mappings.back().get(), std::size_t(i));
    }
    f.node->activate();
    for (auto _ : state) {
        f.run();
        benchmark::DoNotOptimize(f.node->getOutputBuffer().samples()[FRAMES - 1]);
    }
    // The mappings are destroyed before the fixture's node, so the node must let go of them first.
    f.node->clearChildNodes(0);
}
BENCHMARK(BM_MonoMappings)->Arg(1)->Arg(4);

// The same block's arithmetic by hand: base + sources, clamp, 10^(x/20).
void BM_MonoMappingsPlainLoop(benchmark::State& state)
{
    std::vector<std::vector<float>> sources;
    for (int64_t i = 0; i < state.range(0); ++i) {
        sources.push_back(seededRandomValues(FRAMES, unsigned(i + 1), 20.0f));
    }
    std::vector<float> out(FRAMES);
    const float base = -6.0f;
    // 10^(v/20) equals exp(v * ln(10)/20), which needs one multiplication and one exp per frame.
    const float scale = float(std::log(10.0) / 20.0);
    for (auto _ : state) {
        for (uint32_t i = 0; i < FRAMES; ++i) {
            float v = base;
            for (const std::vector<float>& source : sources) {
                v += source[i];
            }
            // Clamped once, after all sources are added: -6 + 15 - 10 gives -1, while clamping
            // after each source would give 6 - 10 = -4. A sum of 14 becomes 6, and then about
            // 1.995.
            v = std::max(LOW, std::min(HIGH, v));
            out[i] = std::exp(v * scale);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MonoMappingsPlainLoop)->Arg(1)->Arg(4);

void BM_MonoMappingsEigen(benchmark::State& state)
{
    std::vector<Eigen::ArrayXf> sources;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::vector<float> values = seededRandomValues(FRAMES, unsigned(i + 1), 20.0f);
        // The Map only views `values`, which ends with this iteration; storing it as an ArrayXf
        // copies the samples.
        sources.push_back(Eigen::Map<const Eigen::ArrayXf>(values.data(), FRAMES));
    }
    Eigen::ArrayXf sum(FRAMES);
    Eigen::ArrayXf out(FRAMES);
    const float scale = float(std::log(10.0) / 20.0);
    for (auto _ : state) {
        sum.setConstant(-6.0f);
        for (const Eigen::ArrayXf& source : sources) {
            sum += source;
        }
        // Clamp, scaling and exp are one lazy expression, evaluated in a single pass into `out`,
        // which already has its size and so is not reallocated.
        out = (sum.max(LOW).min(HIGH) * scale).exp();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MonoMappingsEigen)->Arg(1)->Arg(4);

void BM_EightVoices(benchmark::State& state)
{
    Fixture f(true);
    engine::ArgumentsToNode count;
    count.addInt(8);
    // The node is told of eight channels first; the port configuration below then brings one
    // processor for each.
    f.node->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
    auto* layout = new engine::PortLayout();
    layout->creator = engine::ProcessorCreatorSingleton<DecimalValueProcessor>::getInstance();
    auto* voices = new std::vector<engine::Processor*>();
    for (int32_t i = 0; i < 8; ++i) {
        // Each processor is created with the voice count and its own index, 0 to 7.
        const engine::ProcessorCreationArgument position{8, i};
        voices->push_back(layout->creator->create(layout, &position));
    }
    engine::ArgumentsToNode configuration;
    configuration.addPointer(layout);
    configuration.addPointer(voices);
    f.node->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
    // The `true` makes this the per-voice mapping, where BM_MonoMappings passes false.
    FullRateMapping mapping(seededRandomValues(FRAMES, 7, 20.0f), true);
    f.node->addChildNode(0, &mapping, 0);
    f.node->activate();
    for (auto _ : state) {
        f.run();
    }
    f.node->clearChildNodes(0);
}
BENCHMARK(BM_EightVoices);

// The readout: the writer's relaxed atomic stores against plain ones.
void BM_ReadoutStore(benchmark::State& state)
{
    alignas(8) uint8_t memory[16] = {};
    const SharedMemoryRecord record{memory, 8};
    float value = 0.25f;
    for (auto _ : state) {
        // Made anew in each iteration, so the writer's construction is part of the measured cost.
        const SharedMemoryRecordWriter writer(record, DecimalValueAtomNode::READOUT_BYTES);
        writer.store<float>(0, value);
        // The float fills bytes 0 to 3 and this goes to byte 5; byte 4 is not written. The plain
        // version uses the same offsets.
        writer.store<uint8_t>(5, 0);
        value += 1.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadoutStore);

void BM_ReadoutStorePlain(benchmark::State& state)
{
    alignas(8) uint8_t memory[16] = {};
    // The pointer itself is volatile, not the bytes: its address is reloaded at each use, while
    // the stores through it stay ordinary ones.
    uint8_t* volatile target = memory;
    float value = 0.25f;
    for (auto _ : state) {
        std::memcpy(target, &value, sizeof value);
        target[5] = 0;
        value += 1.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadoutStorePlain);

} // namespace

// Defines main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialization.
BENCHMARK_MAIN();
