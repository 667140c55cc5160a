// Discrete parameters per 64-frame block, as the parent calls them: an
// integer and a switch node steady (kept awake by a connected inport),
// modulated by a moving mono buffer, and with eight voices under a per-voice
// mapping; a MIDI parameter whose value changes every block. The rounding
// step of the integer node (floor(base + 0.5 + m) clamped) and the switch's
// threshold also run alone against a plain loop and an Eigen array
// expression on the same input.

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#include <algorithm>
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
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/IntegerValueAtom.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/core/IntegerValueType.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/FullRateMapping.h"

namespace {

using base::core::SmartPtr;
using engine::AudioBuffer;
using namespace tmo::core;
using tmo::test::FullRateMapping;
using tmo::test::seededRandomValues;

// Shared by the engine, the context and the modulation input, which must agree on the block
// length.
constexpr uint32_t FRAMES = 64;
constexpr int32_t LOW = 0;
// Both limits are inclusive. They bound the node's value type as well as the isolated rounding
// loops, so the two stay comparable; the base value 7 leaves seven steps below and eight above.
constexpr int32_t HIGH = 15;

// Gives the MIDI parameter node an event buffer to write to without a real track. The buffer
// belongs to the container, and the benchmark empties it after each block.
class EventContainer : public MidiParameterContainerNode {
public:
    EventContainer() : MidiParameterContainerNode(nullptr), events(engine::EventBufferBase::create(12, 64)) {}
    engine::EventBufferBase* getParameterEvents() noexcept override { return events.get(); }
    std::unique_ptr<engine::EventBufferBase> events;
};

// The order matters: the benchmark arguments 0, 1 and 2 are cast straight to these values.
enum class Load { steady, modulated, eightVoices };

// Holds one integer or switch node together with what it needs to run under a given load. The
// constructor makes the model objects, then the node, then the load's inputs, so that run only has
// to process a block.
struct Fixture {
    Fixture(bool isSwitch, Load load) : values(seededRandomValues(FRAMES, 7, 3.0f))
    {
        tmo::test::engineModel();
        if (isSwitch) {
            SmartPtr<BooleanValueAtom> atom(new BooleanValueAtom());
            atom->initRelationships();
            // Keeps the atom alive after the local pointer goes out of scope, since the node was
            // given a raw pointer. Making a second SmartPtr from that raw pointer relies on the
            // reference count living in the object itself.
            model = SmartPtr<modrix::core::ModelObject>(atom.get());
            node.reset(new BooleanValueAtomNode(atom.get(), true));
        } else {
            SmartPtr<IntegerValueAtom> atom(new IntegerValueAtom());
            atom->initRelationships();
            SmartPtr<IntegerValueType> type(new IntegerValueType());
            type->initRelationships();
            type->setMin(LOW);
            type->setMax(HIGH);
            auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
                atom->getClassDefinition()->getMember(base::core::String("value_type")));
            // Stores the value type through the relationship definition found by name. It happens
            // before the node is constructed, so the node meets an atom that already has its 0 to
            // 15 range.
            definition->storeReadValue(atom.get(), type.get());
            model = SmartPtr<modrix::core::ModelObject>(atom.get());
            valueType = SmartPtr<modrix::core::ModelObject>(type.get());
            // The second argument is the same base value 7 that the isolated rounding cases use.
            node.reset(new IntegerValueAtomNode(atom.get(), 7));
        }
        node->build();
        // run goes through processFunc, so the function is chosen here before the first block.
        node->updateProcessFunc();
        context.sampleRate = 48000;
        context.chunkLength = FRAMES;
        // The first block is number 1 and run advances the count after each call, so no two blocks
        // of a fixture share a number.
        context.chunkCount = 1;
        switch (load) {
        case Load::steady:
            // A source that never changes keeps the node running its plain block.
            steadySource.getBuffer()->append(engine::IntEvent{0, 7});
            node->connectInport(0, &steadySource);
            break;
        case Load::modulated:
            node->activate(); // an inactive node keeps its mappings inactive
            mapping.reset(new FullRateMapping(values, false));
            // The destructor removes the mapping with the same kind, pointer and index; change the
            // two calls together.
            node->addChildNode(0, mapping.get(), 0);
            break;
        case Load::eightVoices: {
            engine::ArgumentsToNode count;
            count.addInt(8);
            // The voice count of eight is announced before the port configuration that supplies
            // eight processors.
            node->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
            // The layout, the vector and the processors are handed over as raw pointers in a
            // message. The fixture keeps no reference to them afterwards, so they are made on the
            // heap and not as locals of this case.
            auto* layout = new engine::PortLayout();
            // The cast gives both branches of the conditional a common type, because the two
            // singletons are different template instances.
            layout->creator = isSwitch ? static_cast<engine::ProcessorCreatorSingletonBase*>(
                                             engine::ProcessorCreatorSingleton<BooleanValueAtomProcessor>::getInstance())
                                       : engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::getInstance();
            auto* voices = new std::vector<engine::Processor*>();
            for (int32_t i = 0; i < 8; ++i) {
                // Each processor is told the total of eight voices and its own index, 0 to 7.
                const engine::ProcessorCreationArgument position{8, i};
                voices->push_back(layout->creator->create(layout, &position));
            }
            engine::ArgumentsToNode configuration;
            configuration.addPointer(layout);
            configuration.addPointer(voices);
            node->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
            // Activation comes after the processors are in place and before the mapping is added,
            // for the reason given in the modulated case.
            node->activate();
            mapping.reset(new FullRateMapping(values, true));
            node->addChildNode(0, mapping.get(), 0);
            break;
        }
        }
    }
    ~Fixture()
    {
        // The steady load has no mapping, hence the test. The mapping is detached while the node
        // still exists, and the node is then destroyed before the mapping, the event source and
        // the model objects it used.
        if (mapping) {
            node->removeChildNode(0, mapping.get(), 0);
        }
        node.reset();
    }
    void run()
    {
        node->processFunc.call(&context);
        ++context.chunkCount;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    engine::test::TestEngine engine{48000, FRAMES};
    std::vector<float> values;
    SmartPtr<modrix::core::ModelObject> model;
    SmartPtr<modrix::core::ModelObject> valueType;
    engine::EventOutport steadySource{13, 4};
    std::unique_ptr<FullRateMapping> mapping;
    std::unique_ptr<ValueAtomNode> node;
    engine::Context context;
};

void BM_Integer(benchmark::State& state)
{
    // Construction stays outside the timed loop, so only block processing is measured.
    Fixture fixture(false, Load(state.range(0)));
    for (auto _ : state) {
        fixture.run();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Integer)->ArgName("steady0_modulated1_voices2")->Arg(0)->Arg(1)->Arg(2);

void BM_Switch(benchmark::State& state)
{
    Fixture fixture(true, Load(state.range(0)));
    for (auto _ : state) {
        fixture.run();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Switch)->ArgName("steady0_modulated1_voices2")->Arg(0)->Arg(1)->Arg(2);

void BM_MidiParameterChanging(benchmark::State& state)
{
    engine::test::TestEngine engine{48000, FRAMES};
    tmo::test::engineModel();
    MidiParameterAtomNode node(nullptr);
    node.build();
    EventContainer container;
    node.setContainerNode(&container);
    std::unique_ptr<AutomationLaneSequencerChainBase> chain(node.createAutomationChain());
    node.attachAutomationChain(chain.get());
    node.updateProcessFunc();
    engine::Context context;
    context.chunkLength = FRAMES;
    float value = 0.25f;
    for (auto _ : state) {
        // The value alternates between 0.25 and -0.25, so each block sees a change and cannot take
        // a path for an unchanged value.
        node.automationValue = value;
        value = -value;
        node.process(&context);
        // Without this the events of successive blocks would pile up in the fixed buffer and later
        // iterations would measure a different state.
        container.events->clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MidiParameterChanging);

// ---- the rounding and threshold steps alone ----

void BM_RoundOurs(benchmark::State& state)
{
    const std::vector<float> m = seededRandomValues(FRAMES, 11, 3.0f);
    std::vector<int32_t> out(FRAMES);
    for (auto _ : state) {
        roundDiscreteIndices(m.data(), FRAMES, 7, LOW, HIGH, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RoundOurs);

void BM_RoundPlainLoop(benchmark::State& state)
{
    const std::vector<float> m = seededRandomValues(FRAMES, 11, 3.0f);
    std::vector<int32_t> out(FRAMES);
    for (auto _ : state) {
        for (uint32_t j = 0; j < FRAMES; ++j) {
            // Adding 0.5 before floor rounds to nearest with halves going up: m = 0.6 gives
            // floor(8.1) = 8 and m = -2.7 gives floor(4.8) = 4. A plain cast would truncate
            // negative sums toward zero instead.
            out[j] = std::clamp(int32_t(std::floor(7.0f + 0.5f + m[j])), LOW, HIGH);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RoundPlainLoop);

void BM_RoundEigen(benchmark::State& state)
{
    const std::vector<float> values = seededRandomValues(FRAMES, 11, 3.0f);
    const Eigen::Map<const Eigen::ArrayXf> m(values.data(), FRAMES);
    Eigen::ArrayXi out(FRAMES);
    for (auto _ : state) {
        // Works in double and limits the range before the conversion to int, whereas the plain
        // loop converts first and clamps afterwards.
        out = ((m.cast<double>() + 7.5).floor().max(double(LOW)).min(double(HIGH))).cast<int32_t>();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RoundEigen);

void BM_ThresholdOurs(benchmark::State& state)
{
    const std::vector<float> m = seededRandomValues(FRAMES, 13, 1.0f);
    bool out[FRAMES];
    for (auto _ : state) {
        thresholdSwitchValues(m.data(), FRAMES, true, 0.5f, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThresholdOurs);

void BM_ThresholdPlainLoop(benchmark::State& state)
{
    const std::vector<float> m = seededRandomValues(FRAMES, 13, 1.0f);
    bool out[FRAMES];
    for (auto _ : state) {
        for (uint32_t j = 0; j < FRAMES; ++j) {
            // A switch that is on has base 1, so 1 + m > 0.5 reduces to m > -0.5. For example m =
            // -0.3 gives 0.7 and stays on, m = -0.6 gives 0.4 and turns off, and exactly -0.5 is
            // off.
            out[j] = m[j] > -0.5f;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThresholdPlainLoop);

void BM_ThresholdEigen(benchmark::State& state)
{
    const std::vector<float> values = seededRandomValues(FRAMES, 13, 1.0f);
    const Eigen::Map<const Eigen::ArrayXf> m(values.data(), FRAMES);
    Eigen::Array<bool, Eigen::Dynamic, 1> out(FRAMES);
    for (auto _ : state) {
        // The comparison is a lazy expression. Assigning it to a real array evaluates it here,
        // inside the timed loop.
        out = m > -0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThresholdEigen);

} // namespace

BENCHMARK_MAIN();
