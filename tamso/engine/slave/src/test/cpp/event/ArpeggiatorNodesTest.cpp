// The two nodes over the arpeggiator engine, made from their model objects:
// the note-source arpeggiator with its attribute messages and enabled
// routing, and the arpeggiator atom with its eighty inports, their bounds
// and the values unconnected ones read.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "modrix/core/ModelObject.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/ArpeggiatorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/ArpeggiatorMode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/event/ArpeggiatorAtomNode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using core::AbstractArpeggiatorComponentNode;
using core::NoteSourceArpeggiatorComponentNode;
using test::AudioSource;
using test::EventSource;

// The tests drive two nodes block by block through a test engine and read back node fields and
// output events. The fixture owns the engine, the tempo its context points to and a source of
// notes; AtomRig pairs an atom node with a note source of its own. A test sets a source, runs
// process or processAtom for one block, then checks. Many values change in that run, so a check
// made before it still sees the previous block's state, while messages and a few getters act at
// once.
constexpr std::int32_t CARRIED = engine::kCarriedOver;
constexpr std::int64_t BEAT = std::int64_t(1) << 32;

// The cast is unchecked, so c has to be the class of T or one derived from it. The typed pointer
// is made while object still holds the model, so the model is not released in between.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* c)
{
    // A static in a function template exists once per T, so each model type has its own counter
    // from 920000.
    static uint32_t nextId = 920000;
    SmartPtr<modrix::core::ModelObject> object = test::makeWithRequiredTargets(c, nextId);
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

engine::NoteEvent note(std::int32_t type, std::int32_t key, std::int32_t time = 0)
{
    engine::NoteEvent e{};
    e.time = time;
    e.type = type;
    e.key = key;
    e.velocity = 0.8f;
    return e;
}

// Members are destroyed in reverse order: active is built from manager and so is declared after
// it, and tempo goes before engine, which is why TearDown takes the tempo pointer out of the
// context.
class ArpeggiatorNodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        engine.context()->tempo = &tempo;
    }
    void TearDown() override { engine.context()->tempo = nullptr; }
    // Copies the events of the node's first outport, so the result stays valid when a later block
    // refills the buffer. A missing port or buffer gives an empty vector, the same as a block
    // without events, so a test that needs events has to check for that.
    std::vector<engine::NoteEvent> outOf(core::ComponentNode& node)
    {
        std::vector<engine::NoteEvent> out;
        const auto* port = static_cast<engine::EventOutport*>(node.getOutport(0));
        const engine::EventBufferBase* b = port != nullptr ? port->resolveEvents() : nullptr;
        for (std::uint32_t i = 0; b != nullptr && i < b->count; ++i) {
            out.push_back(b->event<engine::NoteEvent>(i));
        }
        return out;
    }
    // add fills the arguments in the type the message expects. They live on the stack, for the
    // length of this one call.
    template <class F>
    void send(core::ComponentNode& node, std::uint32_t id, F add)
    {
        engine::Arguments arguments;
        add(arguments);
        node.processMessage(id, &arguments);
    }

    engine::test::TestEngine engine{48000, 64};
    double tempo = 120.0;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    EventSource<engine::NoteEvent> notes{12, 64};
};

TEST_F(ArpeggiatorNodesTest, TheNoteSourceArpeggiatorStartsFromItsModelAndFollowsItsMessages)
{
    auto* classes = core::TamsoCoreModule::instance;
    SmartPtr<core::NoteSourceArpeggiatorComponent> model =
        make<core::NoteSourceArpeggiatorComponent>(classes->noteSourceArpeggiatorComponentClass.get());
    model->setEnabled(true);
    model->setMode(core::ArpeggiatorMode::down);
    model->setHumanize(0.0);
    // Built after the setters above, so mode and the enabled flag come from the model and not from
    // messages.
    NoteSourceArpeggiatorComponentNode node(model.get());
    // A loaded arpeggiator plays its model's mode and octaves, not the
    // engine's "flow".
    EXPECT_EQ(node.mode, AbstractArpeggiatorComponentNode::DOWN);
    EXPECT_EQ(node.octaves, 1);
    EXPECT_TRUE(node.enabled);
    node.connectInport(0, &notes.port);
    // An outport that resolves to the input's own port is the form a bypass takes here, so an
    // enabled node must not show it.
    EXPECT_NE(node.getOutport(0)->getFinalOutport(), &notes.port);

    send(node, NoteSourceArpeggiatorComponentNode::RATE_MESSAGE, [](engine::Arguments& a) { a.addDouble(0.125); });
    // An eighth of a beat in fixed point with 32 fraction bits: 2^32 / 8 = 536,870,912.
    EXPECT_EQ(node.stepLength, BEAT / 8);
    // The same mode changes nothing; another waits for the next block.
    send(node, NoteSourceArpeggiatorComponentNode::MODE_MESSAGE, [](engine::Arguments& a) { a.addInt(2); });
    // 2 stands for down, which the node has already, and 1 for up.
    EXPECT_FALSE(node.modeChangePending);
    send(node, NoteSourceArpeggiatorComponentNode::MODE_MESSAGE, [](engine::Arguments& a) { a.addInt(1); });
    EXPECT_TRUE(node.modeChangePending);
    EXPECT_EQ(node.mode, AbstractArpeggiatorComponentNode::DOWN);
    // These two keys get no note-off later, so they still count as held at the octave change and
    // the disabling below.
    notes.set({note(0, 60), note(0, 64)});
    node.process(engine.context());
    EXPECT_EQ(node.mode, AbstractArpeggiatorComponentNode::UP);
    // Octaves rebuild at once and leave the step where it is.
    const std::int32_t step = node.stepIndex;
    send(node, NoteSourceArpeggiatorComponentNode::OCTAVES_MESSAGE, [](engine::Arguments& a) { a.addInt(2); });
    // Two held keys in their own octave and the two above it: 2 * 3 = 6 entries.
    EXPECT_EQ(node.getPattern().size(), 6u);
    EXPECT_EQ(node.stepIndex, step);

    // Disabled with notes held: their note-offs in the next block, then
    // the input straight through.
    notes.set({});
    send(node, NoteSourceArpeggiatorComponentNode::ENABLED_MESSAGE, [](engine::Arguments& a) { a.addBool(false); });
    // This block still belongs to the node: the note-offs for the held keys have to go out before
    // the input can pass straight through.
    node.process(engine.context());
    const std::vector<engine::NoteEvent> drained = outOf(node);
    // Without this, an empty block would slip through the loop below unchecked.
    ASSERT_FALSE(drained.empty());
    for (const engine::NoteEvent& e : drained) {
        EXPECT_EQ(e.type, engine::NoteEvent::noteOff);
    }
    notes.set({note(0, 50)});
    node.process(engine.context());
    EXPECT_EQ(node.getOutport(0)->getFinalOutport(), &notes.port);
}

// The opposite case to the test above: no key was played, so there are no note-offs to send, and
// setEnabled alone, without a process call, has to switch the outport back to the input's port.
// The node is built here with no model at all.
TEST_F(ArpeggiatorNodesTest, DisablingWithNothingHeldBypassesAtOnce)
{
    NoteSourceArpeggiatorComponentNode node(nullptr);
    node.connectInport(0, &notes.port);
    node.setEnabled(true);
    EXPECT_NE(node.getOutport(0)->getFinalOutport(), &notes.port);
    node.setEnabled(false);
    EXPECT_EQ(node.getOutport(0)->getFinalOutport(), &notes.port);
}

// An atom node with its notes connected. The constructor body runs once both members exist, so
// notes can be connected although it is declared after node. atom may be null, as two of the tests
// pass it.
struct AtomRig {
    explicit AtomRig(ArpeggiatorAtom* atom) : node(atom)
    {
        node.connectInport(0, &notes.port);
    }
    // Works for audio and event sources alike, since both have a port member. The source is taken
    // by reference because the node is given the address of its port.
    template <class Source>
    void connect(std::uint32_t port, Source& source)
    {
        node.connectInport(port, &source.port);
    }
    ArpeggiatorAtomNode node;
    EventSource<engine::NoteEvent> notes{12, 64};
};

TEST_F(ArpeggiatorNodesTest, TheAtomReadsItsAtomAndUnconnectedInportsReadTheStartingValues)
{
    SmartPtr<ArpeggiatorAtom> atom = make<ArpeggiatorAtom>(TamsoCommonAtomsModule::instance->arpeggiatorAtomClass.get());
    atom->setFixTamso26939(true);
    atom->setTransportTimeAlignmentDelay(480);
    // The rig comes after the setters, since the flag and the delay are taken from the atom when
    // the node is built.
    AtomRig rig(atom.get());
    EXPECT_TRUE(rig.node.fixFlag);
    EXPECT_EQ(rig.node.delay, 480);
    EXPECT_EQ(rig.node.getInputPortCount(), 80u);
    EXPECT_EQ(rig.node.getInputPortType(3), 0u);
    EXPECT_EQ(rig.node.getInputPortType(41), 25u);
    EXPECT_EQ(rig.node.getInputPortType(79), 26u);
    // 80 is one past the last inport and has to give the default type.
    EXPECT_EQ(rig.node.getInputPortType(80), core::ComponentNode::DEFAULT_PORT_TYPE);
    rig.node.processAtom(engine.context());
    // The run above fills these with nothing but the notes connected. A step of 0.25 is what a
    // connected rate of 4 gives, and 0 octaves what a connected 1 gives.
    EXPECT_EQ(rig.node.stepLength, 0.25);
    EXPECT_EQ(rig.node.stepCount, 1);
    EXPECT_EQ(rig.node.octaves, 0);
    EXPECT_DOUBLE_EQ(rig.node.getGateLength(), 0.5);
    EXPECT_DOUBLE_EQ(rig.node.transformVelocity(0.8), 0.8);
    EXPECT_EQ(rig.node.transformKey(60), 60);
    EXPECT_EQ(rig.node.getHumanize(), 0.0);
    engine::Arguments off;
    off.addBool(false);
    rig.node.processMessage(ArpeggiatorAtomNode::FIX_FLAG_MESSAGE, &off);
    EXPECT_FALSE(rig.node.fixFlag);
}

TEST_F(ArpeggiatorNodesTest, TheAtomsInportsKeepToTheirBounds)
{
    AtomRig rig(nullptr);
    AudioSource rate{64}, gateAmount{64}, stepGate{64};
    EventSource<engine::IntEvent> count{25}, octaves{25}, transpose{25}, options{25};
    EventSource<engine::BoolEvent> transposeOn{26};
    rig.connect(3, rate);
    rig.connect(6, count);
    rig.connect(5, octaves);
    rig.connect(8, gateAmount);
    rig.connect(25, stepGate);
    rig.connect(41, transpose);
    rig.connect(62, transposeOn);
    rig.connect(63, options);
    struct Case {
        float rate;
        double stepLength;
        std::int32_t count, expectedCount;
    };
    // The step length is 1 / rate held between 0.01 and 1000: 4 gives 0.25, 1000 would give 0.001
    // and is raised to 0.01, and a rate of 0 or below takes the upper bound. The count is held
    // between 1 and 16, so -5 becomes 1 and 20 becomes 16.
    for (const Case c : {Case{0.0f, 1000.0, 0, 1}, Case{-3.0f, 1000.0, -5, 1}, Case{1000.0f, 0.01, 20, 16},
                         Case{4.0f, 0.25, 7, 7}}) {
        rate.constant(c.rate);
        // A carried-over event stands for a value already in force when the block begins.
        count.set({{CARRIED, c.count}});
        rig.node.processAtom(engine.context());
        EXPECT_DOUBLE_EQ(rig.node.stepLength, c.stepLength) << c.rate;
        EXPECT_EQ(rig.node.stepCount, c.expectedCount) << c.count;
    }
    // Octaves counted from 1: 3 is two above the held notes.
    octaves.set({{CARRIED, 3}});
    rig.node.processAtom(engine.context());
    EXPECT_EQ(rig.node.octaves, 2);
    octaves.set({{CARRIED, 1}});
    rig.node.processAtom(engine.context());
    EXPECT_EQ(rig.node.octaves, 0);
    // +200 semitones adds 127 while on; off, the key stays.
    transpose.set({{CARRIED, 200}});
    transposeOn.set({{CARRIED, true}});
    rig.node.processAtom(engine.context());
    // The limit is on the offset and not on the resulting key: 60 + 127 = 187, above the highest
    // MIDI key.
    EXPECT_EQ(rig.node.transformKey(60), 187);
    transposeOn.set({{CARRIED, false}});
    rig.node.processAtom(engine.context());
    EXPECT_EQ(rig.node.transformKey(60), 60);
    // A gate amount of 150 counts as 100; a step's gate of 2 is used as it is.
    gateAmount.constant(150.0f);
    stepGate.constant(2.0f);
    // 100 * 2 = 200. No processAtom runs after the two sources change, so the gate length has to
    // come from the ports at the time of the call.
    EXPECT_DOUBLE_EQ(rig.node.getGateLength(), 200.0);
    // Pattern option 0 then 1: the first two flags set, then cleared.
    options.set({{CARRIED, 0}});
    rig.node.processAtom(engine.context());
    EXPECT_TRUE(rig.node.sortPatternByKey && rig.node.removeRepeatedKeys && !rig.node.octavePerCycle);
    options.set({{CARRIED, 1}});
    rig.node.processAtom(engine.context());
    EXPECT_FALSE(rig.node.sortPatternByKey || rig.node.removeRepeatedKeys || rig.node.octavePerCycle);
    // A mode outside 0-16 from a port is no mode.
    EventSource<engine::IntEvent> mode{25};
    rig.connect(4, mode);
    mode.set({{CARRIED, 40}});
    rig.node.processAtom(engine.context());
    EXPECT_FALSE(rig.node.modeChangePending);
}

TEST_F(ArpeggiatorNodesTest, SkippedStepsArePassedOverAndKeysBelowZeroFoldIntoTheLowestOctave)
{
    AtomRig rig(nullptr);
    EventSource<engine::IntEvent> count{25}, transpose{25};
    EventSource<engine::BoolEvent> skips[3] = {EventSource<engine::BoolEvent>{26}, EventSource<engine::BoolEvent>{26},
                                                EventSource<engine::BoolEvent>{26}};
    count.set({{CARRIED, 4}});
    rig.connect(6, count);
    // Inports 65 and 66 are the skip flags of steps 1 and 2, which leaves steps 0 and 3 of the
    // four.
    for (std::uint32_t i = 1; i < 3; ++i) {
        skips[i].set({{CARRIED, true}});
        rig.connect(64 + i, skips[i]);
    }
    // The transpose switch on inport 62 stays unconnected, and the expected keys show that it then
    // counts as on. Folding adds whole octaves: 10 - 50 = -40, and -40 + 48 = 8.
    transpose.set({{CARRIED, -50}});
    rig.connect(41, transpose); // step 0 only
    rig.notes.set({note(0, 10)});
    std::vector<std::int32_t> steps, keys;
    for (int b = 0; b < 1600; ++b) {
        rig.node.processAtom(engine.context());
        // The note-on is for the first block alone. With no note-off after it the key stays held
        // and the steps keep playing it.
        rig.notes.set({});
        for (const engine::NoteEvent& e : outOf(rig.node)) {
            if (e.type == engine::NoteEvent::noteOn) {
                // atomStep is read after the block, so it names the note's own step as long as a
                // step lasts longer than a block.
                steps.push_back(rig.node.atomStep);
                keys.push_back(e.key);
            }
        }
    }
    // The ranges below take four elements, so a shorter result has to stop the test here.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(std::vector<std::int32_t>(steps.begin(), steps.begin() + 4), (std::vector<std::int32_t>{0, 3, 0, 3}));
    // Step 0: 10 - 50 = -40, folded to 8; step 3 plays the key as it is.
    EXPECT_EQ(std::vector<std::int32_t>(keys.begin(), keys.begin() + 4), (std::vector<std::int32_t>{8, 10, 8, 10}));
    // The step output shows the step at the block's end.
    const engine::EventBufferBase* shown = static_cast<engine::EventOutport*>(rig.node.getOutport(1))->getBuffer();
    ASSERT_EQ(shown->count, 1u);
    EXPECT_EQ(shown->event<engine::IntEvent>(0).value, rig.node.atomStep);
}

} // namespace
} // namespace tmo::common_atoms
