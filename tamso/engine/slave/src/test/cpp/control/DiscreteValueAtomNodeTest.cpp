// The discrete parameters' nodes block by block on the test thread: integer
// and choice parameters (controller mapping and steps, rounding of
// modulation, carry-over, controller events at their times, the value
// inport, sleeping), choices whose items change under them, switches
// (thresholds, controllers, hardware actions, the first block), MIDI
// parameters, the settable continuous parameter and the trigger.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/core/FillValueAtom.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/core/GrooveEnabledValueAtom.h"
#include "tmo/core/GrooveRetriggerOnSubmeasureValueAtom.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/core/IndexedValueItem.h"
#include "tmo/core/IndexedValueType.h"
#include "tmo/control/IntegerValueAtom.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/core/IntegerValueType.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/SettableDecimalValueAtom.h"
#include "tmo/control/SettableDecimalValueAtomNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/control/TriggerAtom.h"
#include "tmo/control/TriggerProcessor.h"
#include "tmo/test/ConstantModulation.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Timed = std::pair<int32_t, int32_t>; // (time, value) of an output event

// Event times count 256 steps per frame, so a 64-frame block spans times 0 to 16383 and frame 16
// is written as 16 << 8, which is 4096.
constexpr uint32_t FRAMES = 64;
// Time stamp of the event that brings the last block's value into this one. As the smallest
// int32_t it sorts before any time inside the block.
constexpr int32_t CARRIED = std::numeric_limits<int32_t>::min();

// Looks the relationship up by name in the owner's class and stores the target directly into the
// owner. The ASSERT leaves only this helper, so after a wrong name the test is marked failed but
// the caller runs on with the relationship unset.
void storeRelationship(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target)
{
    auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(name)));
    ASSERT_NE(definition, nullptr) << name;
    definition->storeReadValue(owner, target);
}

// Relationships are initialized before the object is handed out, so callers can store into them or
// insert items straight away.
template <class T>
SmartPtr<T> model()
{
    SmartPtr<T> object(new T());
    object->initRelationships();
    return object;
}

using ConstantMapping = test::ConstantModulation;

// A mapping whose modulation moves within the block: -1 for frames 0-15, 0
// for 16-31, +1 from 32 on (the same for every voice).
class SteppedMapping : public DeviceModulationMappingNode {
public:
    // The mapping has no atom behind it, so the flags a test depends on are set by hand here.
    explicit SteppedMapping(bool voice) : DeviceModulationMappingNode(nullptr)
    {
        perVoice = voice;
        active = true;
    }
    // Adds to what is already in the buffer instead of overwriting it. With 2.0 in every sample
    // the block becomes 1.0, then 2.0 from frame 16, then 3.0 from frame 32.
    static void addSteps(engine::AudioBuffer& destination, uint32_t frames)
    {
        float* samples = destination.samples();
        // A compressed buffer has its one value in samples[0]. It must be spread over the block
        // first, because the steps below need a separate sample for every frame. The copy starts
        // at 1 since samples[0] is its source.
        if (destination.isCompressed()) {
            for (uint32_t j = 1; j < frames; ++j) {
                samples[j] = samples[0];
            }
            // The layout changes together with the expansion. If it still said compressed, a
            // reader would take samples[0], here the -1 step, for the whole block.
            destination.layout = destination.channels;
        }
        for (uint32_t j = 0; j < frames; ++j) {
            samples[j] += j < 16 ? -1.0f : j < 32 ? 0.0f : 1.0f;
        }
    }
    void applyModulation(const engine::Context* context, engine::AudioBuffer& destination) override
    {
        addSteps(destination, context->chunkLength);
    }
    void applyVoiceModulation(const engine::Context* context, uint32_t, engine::AudioBuffer& destination) override
    {
        addSteps(destination, context->chunkLength);
    }
};

// A container whose parameters write into a note-event buffer.
class RecordingContainer : public MidiParameterContainerNode {
public:
    // The container owns the buffer and getParameterEvents only lends it, so tests can read and
    // clear through events what the node wrote. Code 12 goes with the NoteEvent type the MIDI test
    // reads back.
    RecordingContainer() : MidiParameterContainerNode(nullptr), events(engine::EventBufferBase::create(12, 4)) {}
    engine::EventBufferBase* getParameterEvents() noexcept override { return events.get(); }
    std::unique_ptr<engine::EventBufferBase> events;
};

// Holds one node at a time together with the model objects, shared memory and context it needs.
// Tests take the place of the engine: they send messages, flush controller input, run blocks and
// empty the report queue themselves, so nothing happens between two of their lines.
class DiscreteValueAtomNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        // The test creates the memory and then opens it again by name through a client, which
        // becomes the current one. Values written through that client can therefore be read back
        // at record.
        chunk = base::core::SharedMemory::createWithUniqueName(4096);
        SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        client->openSharedMemory(chunk->getName(), 4096);
        setSharedMemoryClient(client);
        record = static_cast<uint8_t*>(sharedMemoryClient()->getBase(0));
        // The first eight bytes hold a 64-bit header and record is moved past them, so readout()
        // reads bytes 8 to 11 of the chunk.
        const uint64_t header = 8;
        std::memcpy(record, &header, sizeof header);
        record += 8;
        helper = model<EngineSharedMemoryHelper>();
        helper->setSharedMemoryId(0);

        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.chunkLength = FRAMES;
        context.chunkCount = 1;
    }
    void TearDown() override
    {
        // The node was built with a raw pointer to its atom, so it goes before the atoms are
        // released. The shared memory client is taken away last, after the objects that were set
        // up with it.
        node.reset();
        atoms.clear();
        helper.reset();
        setSharedMemoryClient(nullptr);
    }

    // Makes an atom with its type and shared memory helper linked, ready to build a node from. The
    // atoms list keeps it alive until TearDown, so the raw pointer returned is only borrowed, and
    // atoms.back() is the atom made last.
    template <class Atom>
    Atom* atomWith(modrix::core::ModelObject* type)
    {
        SmartPtr<Atom> atom = model<Atom>();
        if (type != nullptr) {
            storeRelationship(atom.get(), "value_type", type);
        }
        storeRelationship(atom.get(), "engine_shared_memory_helper", helper.get());
        atom->setAllowAutomation(true);
        atoms.push_back(SmartPtr<modrix::core::ModelObject>(atom.get()));
        return atom.get();
    }
    // The range is set before the node is built from the atom. Calling this again replaces the
    // fixture's node, so a reference from an earlier call must not be used afterwards.
    IntegerValueAtomNode& integer(int32_t min, int32_t max, int32_t value)
    {
        SmartPtr<IntegerValueType> type = model<IntegerValueType>();
        type->setMin(min);
        type->setMax(max);
        types.push_back(SmartPtr<modrix::core::ModelObject>(type.get()));
        return adopt(new IntegerValueAtomNode(atomWith<IntegerValueAtom>(type.get()), value));
    }
    // The order of ids gives the positions: in {10, 20, 30} the id 20 is at position 1. The value
    // given here is an item id, not a position, and need not be in the list.
    IndexedValueAtomNode& indexed(const std::vector<int32_t>& ids, int32_t value)
    {
        SmartPtr<IndexedValueType> type = model<IndexedValueType>();
        for (int32_t id : ids) {
            SmartPtr<IndexedValueItem> item = model<IndexedValueItem>();
            item->setId(id);
            // Inserting at the current count appends, which keeps the items in the order of ids.
            type->insertIntoItems(item.get(), type->getItemsCount());
        }
        types.push_back(SmartPtr<modrix::core::ModelObject>(type.get()));
        auto* atom = atomWith<IndexedValueAtom>(type.get());
        // The qualified call runs the base class's setter directly, without virtual dispatch to an
        // override.
        atom->IndexedValueAtomBase::setValue(value);
        return adopt(new IndexedValueAtomNode(atom, -1));
    }
    // Without exactClass the node gets a plain switch atom. With it, the atom is created from that
    // class object, and this is how the threshold test gets a device enable switch.
    BooleanValueAtomNode& boolean(bool value, modrix::core::ClassDefinition* exactClass = nullptr)
    {
        auto* atom = atomWith<BooleanValueAtom>(nullptr);
        if (exactClass != nullptr) {
            // A node built for an atom of another class (its class object decides).
            auto* made = static_cast<EngineObject*>(exactClass->newInstance());
            made->initRelationships();
            atoms.push_back(SmartPtr<modrix::core::ModelObject>(made));
            return adopt(new BooleanValueAtomNode(made, value));
        }
        return adopt(new BooleanValueAtomNode(atom, value));
    }
    template <class Node>
    Node& adopt(Node* made)
    {
        // Takes ownership and deletes the node held before. The new node is built first and only
        // then picks its process function, which stays empty if there is nothing to do.
        node.reset(made);
        made->build();
        made->updateProcessFunc();
        return *made;
    }
    // Four voices, made as the atom makes them for a polyphonic context.
    template <class Processor>
    void fourVoices()
    {
        // The voice count is announced before the voices arrive. The processor type must suit the
        // node: the integer one for integers and choices, the boolean one for switches.
        engine::ArgumentsToNode count;
        count.addInt(4);
        node->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
        auto* layout = new engine::PortLayout();
        layout->creator = engine::ProcessorCreatorSingleton<Processor>::getInstance();
        auto* voices = new std::vector<engine::Processor*>();
        for (int32_t i = 0; i < 4; ++i) {
            // Tells the processor how many voices there are and which one it is, from {4, 0} to
            // {4, 3}.
            const engine::ProcessorCreationArgument position{4, i};
            voices->push_back(layout->creator->create(layout, &position));
        }
        engine::ArgumentsToNode configuration;
        // The layout and the vector go over as plain pointers and are not deleted here, so they
        // must not be used as if this function still owned them.
        configuration.addPointer(layout);
        configuration.addPointer(voices);
        node->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
    }

    // One block as the parent runs it: nothing while the node sleeps.
    void block()
    {
        node->processFunc.call(&context);
        // Every run gets a new block number, also one in which the node slept.
        ++context.chunkCount;
    }
    // An empty process function is what sleeping means here: block() then calls nothing and the
    // outport keeps its contents.
    bool asleep() const { return node->processFunc.isEmpty(); }
    // (time, value) of each event: bool events as 0 or 1, plain events their payload.
    static std::vector<Timed> events(const engine::Outport* outport)
    {
        // An outport without a buffer gives an empty list, the same as a buffer without events.
        const auto* buffer = static_cast<const engine::EventBufferBase*>(outport->resolveBuffer());
        std::vector<Timed> out;
        for (uint32_t i = 0; buffer != nullptr && i < buffer->count; ++i) {
            if (auto* bools = dynamic_cast<const engine::EventBuffer<engine::BoolEvent>*>(buffer)) {
                out.emplace_back((*bools)[i].time, (*bools)[i].value ? 1 : 0);
            } else {
                // Whatever is not a bool buffer is read as IntEvent, whose payload is one 32-bit
                // integer. For other event types only the number of entries should be relied on.
                const auto& event = buffer->event<engine::IntEvent>(i);
                out.emplace_back(event.time, event.value);
            }
        }
        return out;
    }
    std::vector<Timed> output() const { return events(node->getOutport(0)); }
    // Packs the integers first and the flag last. The order is part of the message, so a value
    // message for 5 carries the int 5 followed by false.
    void message(uint32_t id, std::initializer_list<int32_t> ints, bool flag = false)
    {
        engine::ArgumentsToNode arguments;
        for (int32_t value : ints) {
            arguments.addInt(value);
        }
        arguments.addBool(flag);
        node->processMessage(id, &arguments);
    }
    void boolMessage(uint32_t id, bool value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addBool(value);
        arguments.addBool(false);
        node->processMessage(id, &arguments);
    }
    int32_t readout() const
    {
        int32_t value;
        // Copies the first four bytes of the record, which is where the node's current value
        // appears. memcpy reads them as an int without alignment or aliasing trouble.
        std::memcpy(&value, record, 4);
        return value;
    }
    // A lent controller buffer of the kind's automation events.
    engine::EventBufferBase* lend(uint32_t code)
    {
        // Frees the buffer lent before, so a node must not still use the old one. Tests pass 18
        // where they read int automation events and 19 where they read bool ones.
        lent.reset(engine::EventBufferBase::create(code, 16));
        return lent.get();
    }

    engine::test::TestEngine engine{48000, FRAMES};
    SmartPtr<base::core::SharedMemory> chunk;
    // Points into the mapped memory and owns nothing.
    uint8_t* record = nullptr;
    SmartPtr<EngineSharedMemoryHelper> helper;
    std::vector<SmartPtr<modrix::core::ModelObject>> atoms;
    std::vector<SmartPtr<modrix::core::ModelObject>> types;
    test::RecordingNodeManager manager;
    // Built from manager and therefore declared after it, so that it is also destroyed first.
    test::ActiveNodeManager active{manager};
    engine::Context context;
    std::unique_ptr<ValueAtomNode> node;
    // Owns the buffer that a node's controllerBuffer only borrows. Tests clear or drop the node's
    // pointer before this buffer goes away.
    std::unique_ptr<engine::EventBufferBase> lent;
};

// ---------------------------------------------------------------- integers

TEST_F(DiscreteValueAtomNodeTest, ControllerValuesMapOntoTheRangeSaturating)
{
    struct Row {
        int32_t min, max;
        double x;
        int32_t index;
    };
    // The full int32_t range has 4294967296 values, a count that does not fit 32 bits, so these
    // rows catch a mapping that computes its width in int.
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    // The range is cut into equal parts, one per value. For 0..3, 0.5 * 4 gives 2, 0.2499 * 4 =
    // 0.9996 is cut down to 0, and 1.0 * 4 = 4 is held at 3. NaN, negative input and the reversed
    // range 4..1 give the minimum.
    for (const Row& row : {Row{0, 3, 0.5, 2}, Row{0, 3, 1.0, 3}, Row{0, 3, -0.1, 0}, Row{0, 3, 0.2499, 0},
                           Row{5, 5, 0.9, 5}, Row{0, 3, std::nan(""), 0}, Row{lo, hi, 1.0, hi},
                           Row{lo, hi, 0.0, lo}, Row{lo, hi, 0.5, 0}, Row{4, 1, 0.7, 4}}) {
        auto& n = integer(row.min, row.max, row.min);
        n.controllerBuffer = lend(18);
        // Only queues an event in the lent buffer. The node's own value would change at the next
        // flush, so the test reads the result from the buffer.
        n.setValueFromController(7, row.x, nullptr, 0);
        ASSERT_EQ(lent->count, 1) << row.x;
        EXPECT_EQ(lent->event<engine::AutomationEvent<int>>(0).value, row.index)
            << row.min << ".." << row.max << " at " << row.x;
        // The next row replaces both the node and the lent buffer, so the pointer is cleared while
        // both are still alive.
        n.controllerBuffer = nullptr;
    }
    auto& flat = integer(5, 5, 5);
    EXPECT_EQ(flat.getNormalizedValue(), 0.0) << "an empty range has no position";
    // The distance from lo to hi is 4294967295, which overflows an int32_t subtraction, and still
    // the top value must come out as exactly 1.0.
    auto& wide = integer(lo, hi, hi);
    EXPECT_EQ(wide.getNormalizedValue(), 1.0);
}

TEST_F(DiscreteValueAtomNodeTest, StepsCountFromTheFlushedValueAndTheUpperBoundWins)
{
    auto& n = integer(0, 10, 4);
    n.controllerBuffer = lend(18);
    // Both calls start from userValue, which stays 4 until the flush. Each therefore queues 4 + 1
    // = 5, and the second does not build on the first.
    n.stepValueFromController(1, +1, 0.0, 1.0, nullptr, 0);
    n.stepValueFromController(1, +1, 0.0, 1.0, nullptr, 128);
    n.flushControllerInput();
    EXPECT_EQ(n.userValue, 5) << "two steps before one flush raise by one";

    struct Row {
        int32_t steps;
        double low, high;
        int32_t value;
    };
    // low and high are shares of the range 0..10, so 0.5 stands for 5. 5 - 9 is raised to 5 and 5
    // + 9 is lowered to 5. With crossed bounds the value is raised to 9 first and then lowered to
    // 1. The last row adds the largest int to 5, which must end at 10 and not wrap.
    for (const Row& row : {Row{-9, 0.5, 1.0, 5}, Row{+9, 0.0, 0.5, 5}, Row{0, 0.9, 0.1, 1},
                           Row{std::numeric_limits<int32_t>::max(), 0.0, 1.0, 10}}) {
        // Start value and buffer are renewed for each row, so event 0 belongs to this row and not
        // to an earlier one.
        n.userValue = 5;
        n.controllerBuffer = lend(18);
        n.stepValueFromController(1, row.steps, row.low, row.high, nullptr, 0);
        EXPECT_EQ(lent->event<engine::AutomationEvent<int>>(0).value, row.value) << row.steps;
    }
    n.controllerBuffer = nullptr;
}

// Shows the life of a value in the output: it is there before any block has run, a change is
// written at time 0 behind the old carried value, and one block later only the new value is left
// as the carried one.
TEST_F(DiscreteValueAtomNodeTest, ASteadyValueLeavesOneCarriedOverEventAndSleepsUntilMessageTwo)
{
    auto& n = integer(0, 7, 3);
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 3}}));
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 3}}));
    EXPECT_TRUE(asleep()) << "nothing can change the output";
    EXPECT_EQ(readout(), 3);

    message(AbstractIntegerValueAtomNode::VALUE_MESSAGE, {5});
    EXPECT_FALSE(asleep());
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 3}, {0, 5}}));
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 5}}));
    EXPECT_TRUE(asleep());
    (void)n;
}

TEST_F(DiscreteValueAtomNodeTest, ControllerEventsAreAppliedOnceOrPlayedAtTheirTimes)
{
    auto& n = integer(0, 100, 1);
    block();
    // One event: applied by the flush, reported, written at 0.
    n.controllerBuffer = lend(18);
    // 0.5 on 0..100 gives 0.5 * 101 = 50.5, cut down to 50. The time 300 is lost, because a single
    // event is applied by the flush and then written at the start of the block.
    n.setValueFromController(3, 0.5, nullptr, 300);
    n.flushControllerInput();
    EXPECT_EQ(n.controllerBuffer, nullptr) << "one event is forgotten once applied";
    // The first block had nothing to change, which puts the node to sleep, so the process function
    // is chosen again before the next block.
    n.updateProcessFunc();
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 1}, {0, 50}}));
    // Reports wait in a queue, and the atom gets its new value only when the test empties that
    // queue.
    manager.processNodeToComponentQueue();
    EXPECT_EQ(static_cast<IntegerValueAtom*>(atoms.back().get())->getValue(), 50) << "report 1 stored it";

    // Three events: each at its own time in this block.
    n.controllerBuffer = lend(18);
    for (int32_t i = 0; i < 3; ++i) {
        // Queues 10, 20 and 30 at frames 0, 20 and 40. With several events the buffer stays with
        // the node after the flush, because the block needs their times.
        n.appendControllerEvent(*lent, 10 * (i + 1), (i * 20) << 8);
    }
    n.flushControllerInput();
    EXPECT_EQ(n.controllerBuffer, lent.get());
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 50}, {0, 10}, {20 << 8, 20}, {40 << 8, 30}}));
    EXPECT_EQ(n.userValue, 30);
    // The node lets go of the buffer before lent frees it.
    n.dropControllerBuffer();
}

TEST_F(DiscreteValueAtomNodeTest, ModulationRoundsHalfUpInIndexUnits)
{
    struct Row {
        float modulation;
        int32_t index;
    };
    // The result is the value plus modulation plus 0.5, rounded down and held in 0..4: 2 - 0.5 +
    // 0.5 = 2 stays 2, while 2 - 0.51 + 0.5 = 1.99 becomes 1. NaN counts as no modulation and
    // leaves 2.
    for (const Row& row : {Row{-0.5f, 2}, Row{-0.51f, 1}, Row{0.49f, 2}, Row{0.5f, 3}, Row{-9.0f, 0},
                           Row{9.0f, 4}, Row{std::nanf(""), 2}}) {
        auto& n = integer(0, 4, 2);
        n.activate();
        ConstantMapping mapping(row.modulation, false);
        n.addChildNode(0, &mapping, 0);
        block();
        // The last event is the value the block ends with. If modulation changes nothing, that is
        // the carried event itself.
        EXPECT_EQ(output().back().second, row.index) << row.modulation;
        // The mapping lives on the stack of this round, so it must leave the node before it is
        // destroyed.
        n.removeChildNode(0, &mapping, 0);
    }
}

TEST_F(DiscreteValueAtomNodeTest, MovingModulationAndEventsWriteEveryChangeAtItsFrame)
{
    auto& n = integer(0, 4, 2);
    n.activate();
    SteppedMapping mono(false);
    n.addChildNode(0, &mono, 0);
    // Controller events at frames 0 and 40 stay lent and play in the block.
    n.controllerBuffer = lend(18);
    n.appendControllerEvent(*lent, 2, 0);
    n.appendControllerEvent(*lent, 0, 40 << 8);
    n.flushControllerInput();
    block();
    // The base value is 2 until frame 40, so the steps give 1, 2 and 3. At frame 40 the event sets
    // the base to 0 while modulation is still +1, which gives 1. The event at frame 0 repeats the
    // value 2 and adds no entry of its own.
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 2}, {0, 1}, {16 << 8, 2}, {32 << 8, 3}, {40 << 8, 1}}));
    n.dropControllerBuffer();
    n.removeChildNode(0, &mono, 0);

    // Per voice, the voices follow the node's events with their own modulation.
    fourVoices<AbstractIntegerValueAtomProcessor>();
    SteppedMapping voices(true);
    n.addChildNode(0, &voices, 0);
    n.activate();
    message(AbstractIntegerValueAtomNode::VALUE_MESSAGE, {3});
    block();
    // The base is 3, so the steps give 2, 3 and 4. The voices are new and have no earlier value,
    // so no carried event comes first.
    EXPECT_EQ(events(n.getVoiceOutport(0, 2)), (std::vector<Timed>{{0, 2}, {16 << 8, 3}, {32 << 8, 4}}));
    block();
    // The voice ended the last block at 4 and the modulation starts over at -1, so the same three
    // changes are written again behind the carried 4.
    EXPECT_EQ(events(n.getVoiceOutport(0, 2)), (std::vector<Timed>{{CARRIED, 4}, {0, 2}, {16 << 8, 3}, {32 << 8, 4}}));
    n.removeChildNode(0, &voices, 0);
}

TEST_F(DiscreteValueAtomNodeTest, TheValueInportClampsAppliesAndReportsWithSourceZero)
{
    auto& n = integer(0, 10, 2);
    engine::EventOutport source(13, 4);
    n.connectInport(0, &source);
    // The event stays in the source's buffer because nothing clears it, so the later block reads
    // 42 again.
    source.getBuffer()->append(engine::IntEvent{0, 42});
    block();
    EXPECT_EQ(n.userValue, 10) << "clamped into the range";
    EXPECT_EQ(output().back(), (Timed{0, 10}));
    auto* atom = static_cast<IntegerValueAtom*>(atoms.back().get());
    manager.processNodeToComponentQueue();
    EXPECT_EQ(atom->getValue(), 10);
    // Puts a marker into the atom behind the node's back. A second report would overwrite it with
    // 10, so finding -1 afterwards proves that none was sent.
    atom->IntegerValueAtomBase::setValue(-1);
    block();
    manager.processNodeToComponentQueue();
    EXPECT_EQ(atom->getValue(), -1) << "a source that stays above the range is reported once";
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 10}}));
    EXPECT_FALSE(asleep()) << "a connected inport keeps the node running";
}

// ------------------------------------------------------------------ choices

TEST_F(DiscreteValueAtomNodeTest, AChoiceOutputsItemIdsAndSurvivesItemsChangingUnderIt)
{
    auto& n = indexed({10, 20, 30}, 25);
    EXPECT_EQ(n.getPosition(), -1) << "no item carries 25";
    // Position -1 is kept as the answer that no item fits, but the output needs a real item and
    // takes position 0, whose id is 10.
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 10}})) << "the output clamps into the list";

    // For a choice this message carries a position, not an id: 1 selects the id 20, and voice 1
    // with a modulation of +1 reaches position 2, the id 30.
    message(AbstractIntegerValueAtomNode::VALUE_MESSAGE, {1});
    fourVoices<AbstractIntegerValueAtomProcessor>();
    ConstantMapping perVoice(0.0f, true);
    perVoice.voiceAmounts = {0.0f, 1.0f, 0.0f, 0.0f};
    n.addChildNode(0, &perVoice, 0);
    n.activate();
    block();
    EXPECT_EQ(events(n.getVoiceOutport(0, 1)).back().second, 30) << "voice 1 one item up";

    // The peer drops 20 and puts 40 at its place.
    auto* ids = static_cast<int32_t*>(engine::alignedAllocate(3 * sizeof(int32_t), 32));
    ids[0] = 10;
    ids[1] = 40;
    ids[2] = 30;
    auto* items = new engine::ArgumentsToNode();
    items->addInt(3);
    items->addOwnedBlock(ids);
    // The selected position in the new list. It is still 1, so the output has to change because of
    // the id behind the position and not because of the position.
    items->addInt(1);
    node->processMessage(IndexedValueAtomNode::ITEMS_MESSAGE, items);
    delete items; // frees the old table that the message carries back
    block();
    EXPECT_EQ(output().back(), (Timed{0, 40})) << "the new id at the same position, the next block";
    block();
    // Voice 0 has a modulation amount of 0 and so must show the new id as well.
    EXPECT_EQ(events(n.getVoiceOutport(0, 0)).back().second, 40);
    EXPECT_EQ(n.getIndexOfItemId(20), 0) << "an id no item has";

    // No items at all: no event, and readers find none.
    auto* none = new engine::ArgumentsToNode();
    // An empty list is a count of 0, no table and position -1. Lookups have to go by the count,
    // since there is no table to read from.
    none->addInt(0);
    none->addOwnedBlock(nullptr);
    none->addInt(-1);
    node->processMessage(IndexedValueAtomNode::ITEMS_MESSAGE, none);
    delete none;
    n.removeChildNode(0, &perVoice, 0);
    block();
    EXPECT_EQ(output(), (std::vector<Timed>{})) << "no id carried over that no item has";
    EXPECT_EQ(n.getMaximum(), 0);
    EXPECT_EQ(n.getItemId(5), 0);
}

TEST_F(DiscreteValueAtomNodeTest, HolderOwnedChoicesAndIntegersKeepTheirIds)
{
    // There is neither an atom nor an item list here, so the number is put out as it is. The node
    // is not built or run, which shows that the first event comes from its constructor.
    IndexedValueAtomNode own(nullptr, 2);
    EXPECT_EQ(events(own.getOutport(0)), (std::vector<Timed>{{CARRIED, 2}}));
    auto& n = integer(-5, 5, -3);
    EXPECT_EQ(n.getItemId(-3), -3);
    // Integers have no item table, so value and id are the same number. The lookup does not clamp
    // either: 77 comes back although the range ends at 5.
    EXPECT_EQ(n.getIndexOfItemId(77), 77);
}

// ----------------------------------------------------------------- switches

TEST_F(DiscreteValueAtomNodeTest, SwitchesTurnByTheirModulationThreshold)
{
    TamsoCoreModule& core = *TamsoCoreModule::instance;
    struct Row {
        bool deviceEnable;
        bool value;
        float modulation;
        bool on;
    };
    // A switch that is on turns off at -0.5 or below, and one that is off turns on at +0.5 or
    // above. For the device enable switch the limit is 0.0001, so almost any modulation flips it.
    // A plain test of the sum against 0.5 would not do: 1 - 0.5 must give off but 0 + 0.5 must
    // give on. NaN keeps the value.
    for (const Row& row : {Row{false, true, -0.5f, false}, Row{false, true, -0.49f, true},
                           Row{false, false, 0.5f, true}, Row{false, false, 0.49f, false},
                           Row{true, true, -0.0001f, false}, Row{true, true, -0.00009f, true},
                           Row{true, false, 0.0001f, true}, Row{true, false, 0.00009f, false},
                           Row{false, true, std::nanf(""), true}}) {
        auto& n = boolean(row.value, row.deviceEnable ? static_cast<modrix::core::ClassDefinition*>(core.deviceEnabledValueAtomClass.get()) : nullptr);
        EXPECT_EQ(n.isDeviceEnableSwitch(), row.deviceEnable);
        n.activate();
        ConstantMapping mapping(row.modulation, false);
        n.addChildNode(0, &mapping, 0);
        block();
        EXPECT_EQ(output().back().second != 0, row.on) << row.value << " " << row.modulation;
        n.removeChildNode(0, &mapping, 0);
    }
}

TEST_F(DiscreteValueAtomNodeTest, SwitchControllersStepsAndActions)
{
    auto& n = boolean(true);
    struct Row {
        double x;
        bool value;
    };
    // On means x >= 0.5. A comparison with NaN is false, so NaN gives off.
    for (const Row& row : {Row{0.5, true}, Row{0.4999, false}, Row{std::nan(""), false}}) {
        n.controllerBuffer = lend(19);
        n.setValueFromController(1, row.x, nullptr, 0);
        EXPECT_EQ(lent->event<engine::AutomationEvent<bool>>(0).value, row.value) << row.x;
    }
    struct Step {
        bool from;
        int32_t steps;
        bool value;
    };
    // Only the sign of the step count matters: down is off and up is on, and -3 does the same as
    // -1.
    for (const Step& row : {Step{true, -1, false}, Step{false, +1, true}, Step{true, -3, false}}) {
        n.userValue = row.from;
        n.controllerBuffer = lend(19);
        n.stepValueFromController(1, row.steps, 0, 1, nullptr, 0);
        EXPECT_EQ(lent->event<engine::AutomationEvent<bool>>(0).value, row.value) << row.steps;
    }

    // Two toggles before one flush: one change.
    n.userValue = false;
    n.controllerBuffer = lend(19);
    // Both toggles look at userValue, which is still false until the flush, so both ask for on.
    // The second finds on already queued and adds nothing, so the switch ends up on and not back
    // at off.
    n.performAction(1, BooleanValueAtomNode::TOGGLE_ACTION, 1.0, 0, 0, nullptr);
    n.performAction(1, BooleanValueAtomNode::TOGGLE_ACTION, 1.0, 0, 256, nullptr);
    EXPECT_EQ(lent->count, 1);
    n.flushControllerInput();
    EXPECT_TRUE(n.userValue);
    // "On" into an empty buffer queues even when already on; after an "on" nothing more.
    n.controllerBuffer = lend(19);
    n.performAction(1, BooleanValueAtomNode::ON_ACTION, 1.0, 0, 0, nullptr);
    n.performAction(1, BooleanValueAtomNode::ON_ACTION, 1.0, 0, 512, nullptr);
    n.performAction(1, 7, 1.0, 0, 768, nullptr);
    EXPECT_EQ(lent->count, 1);
    n.controllerBuffer = nullptr;
}

TEST_F(DiscreteValueAtomNodeTest, ASwitchWritesItsFirstBlockAndPlaysEventsAtTheirSample)
{
    auto& n = boolean(false);
    block();
    // An integer node that does not change leaves only its carried event, but a switch also writes
    // its value at time 0 in its first block.
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 0}, {0, 0}})) << "written though unchanged";
    n.controllerBuffer = lend(19);
    n.appendControllerEvent(*lent, true, 300);
    n.appendControllerEvent(*lent, false, 2000);
    n.flushControllerInput();
    block();
    // Times are cut down to whole frames: 300 / 256 gives frame 1, written as 256, and 2000 / 256
    // gives frame 7, written as 1792.
    EXPECT_EQ(output(), (std::vector<Timed>{{CARRIED, 0}, {256, 1}, {7 << 8, 0}})) << "300 falls in sample 1";
    n.dropControllerBuffer();
    EXPECT_EQ(readout(), 0);
}

TEST_F(DiscreteValueAtomNodeTest, OnlySwitchesWithTheProcessorTraitMakeVoices)
{
    TamsoCoreModule& core = *TamsoCoreModule::instance;
    // For these switch classes getProcessorCreator returns null, so no voice processors are made
    // for them.
    for (modrix::core::ClassDefinition* c : std::initializer_list<modrix::core::ClassDefinition*>{
             core.muteValueAtomClass.get(), core.deviceEnabledValueAtomClass.get(), core.fillValueAtomClass.get(),
          core.grooveEnabledValueAtomClass.get(), core.grooveRetriggerOnSubmeasureValueAtomClass.get()}) {
        SmartPtr<modrix::core::ModelObject> atom(c->newInstance());
        atom->initRelationships();
        EXPECT_EQ(static_cast<Atom*>(atom.get())->getProcessorCreator(), nullptr) << c->getName().toStdString();
    }
    SmartPtr<BooleanValueAtom> plain = model<BooleanValueAtom>();
    // Creators are singletons, so comparing pointers is enough to tell which processor type an
    // atom uses. Integers and choices share one.
    EXPECT_EQ(plain->getProcessorCreator(), engine::ProcessorCreatorSingleton<BooleanValueAtomProcessor>::getInstance());
    SmartPtr<IntegerValueAtom> integerAtom = model<IntegerValueAtom>();
    SmartPtr<IndexedValueAtom> indexedAtom = model<IndexedValueAtom>();
    for (Atom* atom : std::initializer_list<Atom*>{integerAtom.get(), indexedAtom.get()}) {
        EXPECT_EQ(atom->getProcessorCreator(),
                  engine::ProcessorCreatorSingleton<AbstractIntegerValueAtomProcessor>::getInstance());
    }
}

TEST_F(DiscreteValueAtomNodeTest, SwitchVoicesFollowTheNodeUntilModulated)
{
    auto& n = boolean(false);
    fourVoices<BooleanValueAtomProcessor>();
    ConstantMapping perVoice(0.0f, true);
    // The switch is off, so only voice 1 with 0.7 passes the threshold of 0.5. Voice 2 with 0.2 is
    // modulated as well but stays off.
    perVoice.voiceAmounts = {0.0f, 0.7f, 0.2f, 0.0f};
    n.addChildNode(0, &perVoice, 0);
    n.activate();
    block();
    // Compares the buffers themselves: a voice without modulation hands out the node's own buffer,
    // not a copy of it.
    EXPECT_EQ(n.getVoiceOutport(0, 0)->resolveBuffer(), n.getOutport(0)->resolveBuffer()) << "unmodulated";
    EXPECT_EQ(events(n.getVoiceOutport(0, 1)), (std::vector<Timed>{{0, 1}}));
    EXPECT_EQ(events(n.getVoiceOutport(0, 2)), (std::vector<Timed>{{0, 0}}));
}

// ---------------------------------------------------------- MIDI parameters

TEST_F(DiscreteValueAtomNodeTest, MidiParametersSendOneMessagePerChange)
{
    struct Row {
        int32_t type, channel, controller;
        float value;
        std::vector<uint8_t> bytes; // empty: nothing sent
    };
    const float nan = std::nanf("");
    // Type 0 sends pitch bend in 14 bits, low seven first: -1 is 0, 0 is 8192 (00 40) and +1 is
    // 16383 (7F 7F). Type 1 sends channel pressure and type 2 a control change, in 7 bits, so 0.5
    // * 127 = 63.5 is cut down to 0x3F. The channel is in the low half of the first byte, and
    // controller numbers outside 0..127 send nothing.
    for (const Row& row : {Row{0, 0, 0, -1.0f, {0xE0, 0x00, 0x00}}, Row{0, 0, 0, 1.0f, {0xE0, 0x7F, 0x7F}},
                           Row{0, 0, 0, 0.0f, {0xE0, 0x00, 0x40}}, Row{0, 3, 0, 0.0f, {0xE3, 0x00, 0x40}},
                           Row{0, 0, 0, nan, {0xE0, 0x00, 0x40}}, Row{1, 0, 0, 1.0f, {0xD0, 0x7F, 0x00}},
                           Row{1, 0, 0, -0.2f, {0xD0, 0x00, 0x00}}, Row{2, 0, 7, 0.5f, {0xB0, 0x07, 0x3F}},
                           Row{2, 0, 200, 0.5f, {}}, Row{2, 0, -1, 0.5f, {}}}) {
        auto& n = adopt(new MidiParameterAtomNode(nullptr));
        RecordingContainer container;
        n.setContainerNode(&container);
        message(MidiParameterAtomNode::TYPE_MESSAGE, {row.type});
        message(MidiParameterAtomNode::CHANNEL_MESSAGE, {row.channel});
        message(MidiParameterAtomNode::TYPE_PARAMETER_MESSAGE, {row.controller});
        // The test owns the chain and the node only points to it. It must therefore be detached
        // before the end of the round, where the chain is deleted while the node lives on.
        std::unique_ptr<AutomationLaneSequencerChainBase> chain(n.createAutomationChain());
        n.attachAutomationChain(chain.get());
        // Set by hand in place of a value played from a lane.
        n.automationValue = row.value;
        block();
        std::vector<uint8_t> sent;
        if (container.events->count > 0) {
            const auto& event = container.events->event<engine::NoteEvent>(0);
            EXPECT_EQ(event.type, engine::NoteEvent::midiMessage);
            // The three bytes are packed into noteId with the status byte lowest, so 0x4000E0
            // unpacks to E0 00 40.
            for (int shift : {0, 8, 16}) {
                sent.push_back(uint8_t(uint32_t(event.noteId) >> shift));
            }
        }
        EXPECT_EQ(sent, row.bytes) << row.type << " " << row.controller << " " << row.value;
        // Emptied so that the count after the next block covers that block alone. The value has
        // not changed, so nothing may be added.
        container.events->clear();
        block();
        EXPECT_EQ(container.events->count, 0) << "one message per change";
        EXPECT_TRUE(asleep());
        n.detachAutomationChain();
    }
}

TEST_F(DiscreteValueAtomNodeTest, MidiParametersNeedAChainAndGiveNeutralLanesToBendAndPedals)
{
    auto& n = adopt(new MidiParameterAtomNode(nullptr));
    RecordingContainer container;
    n.setContainerNode(&container);
    n.automationValue = 0.5f;
    block();
    EXPECT_EQ(container.events->count, 0) << "no chain, no message";
    EXPECT_TRUE(asleep());
    n.setValueFromController(1, 0.5, nullptr, 0);
    n.flushControllerInput();
    EXPECT_EQ(n.controllerBuffer, nullptr) << "controllers do not reach it, and nothing stops";

    struct Row {
        int32_t type, controller;
        bool neutral;
    };
    // Pitch bend and controllers 64 to 67 get a neutral value; 63 and 68 test the borders. The row
    // with type 1 and controller 64 shows that the controller number counts only for type 2.
    for (const Row& row : {Row{0, 0, true}, Row{2, 63, false}, Row{2, 64, true}, Row{2, 67, true},
                           Row{2, 68, false}, Row{1, 64, false}}) {
        message(MidiParameterAtomNode::TYPE_MESSAGE, {row.type});
        message(MidiParameterAtomNode::TYPE_PARAMETER_MESSAGE, {row.controller});
        std::unique_ptr<AutomationLaneSequencerChainBase> made(n.createAutomationChain());
        // The cast is not checked at run time and relies on this node making a float lane chain
        // for itself.
        auto* chain = static_cast<FloatAutomationLaneSequencerChain<MidiParameterAtomNode>*>(made.get());
        EXPECT_EQ(chain->mode, 2);
        EXPECT_EQ(chain->laneProcessors[0]->hasNeutralValue, row.neutral) << row.type << " " << row.controller;
        EXPECT_EQ(chain->laneProcessors[0]->neutralValue, 0.0f);
    }
}

// ------------------------------------------------------- settable, trigger

TEST_F(DiscreteValueAtomNodeTest, ASettableParameterTakesTheBlocksLastValueByTheSourcesKind)
{
    SmartPtr<DecimalValueType> type = model<DecimalValueType>();
    type->setMin(0.0);
    type->setMax(10.0);
    auto* atom = atomWith<SettableDecimalValueAtom>(type.get());
    auto& n = adopt(new SettableDecimalValueAtomNode(atom, 0.0));
    EXPECT_EQ(n.getInputPortType(0), 13u);
    engine::EventOutport floats(9, 4);
    n.connectInport(0, &floats);
    // The three events share time 0, so their order in the buffer decides and the last one, 0.3,
    // wins.
    for (float value : {0.2f, 0.5f, 0.3f}) {
        floats.getBuffer()->append(engine::FloatEvent{0, value});
    }
    block();
    EXPECT_EQ(n.getValue(), 0.3f);
    manager.processNodeToComponentQueue();
    EXPECT_FLOAT_EQ(float(atom->getValue()), 0.3f) << "reported with the last value";
    // Another marker: the source still holds the same events, and a repeated report would replace
    // 9.0 with 0.3.
    atom->DecimalValueAtomBase::setValue(9.0);
    block();
    manager.processNodeToComponentQueue();
    EXPECT_EQ(atom->getValue(), 9.0) << "an equal value is neither applied nor reported again";

    // The int source is connected to the same inport the float source used. Read as a float, the
    // bits of the int 5 would be about 7e-45, so a result of 5.0 shows that the node goes by the
    // source's event type.
    engine::EventOutport ints(13, 4);
    n.connectInport(0, &ints);
    ints.getBuffer()->append(engine::IntEvent{0, 5});
    block();
    EXPECT_EQ(n.getValue(), 5.0f) << "an int event is read as an int";
}

TEST_F(DiscreteValueAtomNodeTest, ATriggerEmitsOneEventAtTheStartOfTheNextBlock)
{
    // The layout is declared before the processor made from it and so outlives it.
    engine::PortLayout layout;
    layout.outportTypes.push_back(8);
    std::unique_ptr<engine::Processor> trigger(
        engine::ProcessorCreatorSingleton<TriggerProcessor>::getInstance()->create(&layout, nullptr));
    trigger->updateProcessFunc();
    // Runs one block and returns what the outport holds after it, so the checks below look at one
    // block each.
    auto run = [&] {
        trigger->processFunc.call(&context);
        return events(trigger->getOutport(0));
    };
    EXPECT_TRUE(run().empty());
    // Two messages before one block only set the trigger twice. The block writes a single event
    // and clears the request, which is why the run after it is empty.
    trigger->processMessage(TriggerProcessor::TRIGGER_MESSAGE, nullptr);
    trigger->processMessage(TriggerProcessor::TRIGGER_MESSAGE, nullptr);
    EXPECT_EQ(run().size(), 1u);
    EXPECT_EQ(run().size(), 0u) << "without a set the outport is empty";
    SmartPtr<TriggerAtom> atom = model<TriggerAtom>();
    EXPECT_EQ(atom->getProcessorCreator(), engine::ProcessorCreatorSingleton<TriggerProcessor>::getInstance());
}

} // namespace
} // namespace tmo::core
