// Notes entering the engine from the user interface: the keyboards' rings
// and the preview note player, with what they drop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "tmo/routing/DirectMidiNoteDestinationNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/routing/ComputerKeyboardSourceNode.h"
#include "tmo/routing/OnscreenKeyboardSourceNode.h"
#include "tmo/device/PreviewNotePlayerNode.h"
#include "base/core/SmartPtr.h"
#include "engine/port/PortType.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/ControlScriptNoteSourceNode.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/routing/NoteLatchComponentNode.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

// Drives the note nodes by hand, without an audio device: a test builds events, calls a node's
// message handler, ring reader or process function with a context of 64 frames, and reads the
// outport's buffer before the next call changes it. Small builders make the events, contexts and
// messages. The latch and control-script tests turn the buffers into short texts, so that an
// expected block reads as a list. The script source needs a model object and node managers around
// it, which a rig sets up and takes down in order. The MIDI sender queue, the input rings and the
// gather bits outlive a test, so tests drain, undo or use an input id of their own.
constexpr uint32_t FRAMES = 64;

// Takes the position in whole frames and stores it in the engine's finer time unit. The value goes
// into the velocity field whatever the kind, because expressions carry their amount there too.
// Nothing is checked, so tests can build channels and keys that must be refused.
engine::NoteEvent entry(int32_t frame, int32_t kind, int32_t key, float value, int32_t channel = 0)
{
    engine::NoteEvent event{};
    event.time = engine::frameToTime(frame);
    event.type = kind;
    event.key = key;
    event.channel = channel;
    event.velocity = value;
    return event;
}

// Sets the chunk length and the two rates, which must agree with each other. Tests that depend on
// the transport, the block time or the chunk's offset set those fields on the copy they get.
engine::Context chunk()
{
    engine::Context context{};
    context.chunkLength = FRAMES;
    context.sampleRate = 48000;
    context.inverseSampleRate = 1.0 / 48000;
    return context;
}

TEST(OnscreenKeyboardSourceNodeTest, TakesAtMost128EntriesPerChunk)
{
    auto ring = std::make_unique<NoteEventRing>();
    OnscreenKeyboardSourceNode keyboard(nullptr);
    const engine::Context context = chunk();
    // 300 entries arrive while a chunk runs; the ring holds them in turns.
    int32_t pushed = 0;
    std::vector<uint32_t> taken;
    // Four reads, the ring topped up before each: 128 + 128 + 44 makes the 300, and the fourth
    // must give 0, which shows that a read replaces the last chunk's events even when the ring is
    // empty.
    while (taken.size() < 4) {
        // The limit is tested before the push, so no 301st entry goes in. A push the full ring
        // refuses leaves the counter alone, and the same entry is tried again after the next read.
        while (pushed < 300 && ring->push(entry(0, pushed % 2, 40 + pushed % 2, 0.5f), "test ring")) {
            ++pushed;
        }
        keyboard.readRing(*ring, &context);
        taken.push_back(keyboard.getEventBuffer().count);
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{128, 128, 44, 0}));
}

TEST(OnscreenKeyboardSourceNodeTest, AnExpressionOfANoteStartingWithItAppliesAtOnce)
{
    auto ring = std::make_unique<NoteEventRing>();
    OnscreenKeyboardSourceNode keyboard(nullptr);
    const engine::Context context = chunk();
    ring->push(entry(4, engine::NoteEvent::noteOn, 60, 0.8f), "test ring");
    // Same time and key as the note-on before it, so the expression belongs to the note's start
    // and must come out with its full value at that time.
    ring->push(entry(4, engine::NoteEvent::pressureExpression, 60, 0.25f), "test ring");
    ring->push(entry(6, engine::NoteEvent::gainExpression, 60, 0.25f), "test ring"); // kind 3: ignored
    keyboard.readRing(*ring, &context);
    const engine::EventBufferBase& events = keyboard.getEventBuffer();
    // Two of the three entries: the gain expression leaves no event behind. It is an assertion
    // because the events are read by index below.
    ASSERT_EQ(events.count, 2);
    const auto& on = events.event<engine::NoteEvent>(0);
    EXPECT_EQ(on.type, engine::NoteEvent::noteOn);
    EXPECT_EQ(on.channel, 0);
    EXPECT_EQ(on.stack, 256);
    EXPECT_EQ(on.noteId, -1);
    const auto& pressure = events.event<engine::NoteEvent>(1);
    EXPECT_EQ(pressure.type, engine::NoteEvent::pressureExpression);
    EXPECT_EQ(pressure.time, engine::frameToTime(4));
    EXPECT_FLOAT_EQ(pressure.velocity, 0.25f) << "no ramp from an earlier value";
}

TEST(KeyboardRingTest, DropsWhatCannotBeANoteAndTheComputerKeyboardTakesAll)
{
    auto ring = std::make_unique<NoteEventRing>();
    // (channel, key, accepted)
    const struct {
        int32_t channel;
        int32_t key;
        bool accepted;
    } rows[] = {{0, 0, true}, {15, 127, true}, {16, 60, false}, {-1, 60, false}, {0, 128, false}, {0, -1, false}};
    // Channels 0 to 15 and keys 0 to 127 are accepted, and the rows sit on and just beyond both
    // ends. The two accepted rows stay in the ring and count in the total below.
    for (const auto& row : rows) {
        EXPECT_EQ(ring->push(entry(0, 0, row.key, 1.0f, row.channel), "test ring"), row.accepted)
            << row.channel << "/" << row.key;
    }
    // The remainder keeps the keys within 0 to 127, so a refusal here could only mean a full ring.
    for (int i = 0; i < 700; ++i) {
        ASSERT_TRUE(ring->push(entry(0, 0, i % 128, 1.0f), "test ring"));
    }
    ComputerKeyboardSourceNode keyboard(nullptr);
    keyboard.readRing(*ring);
    // 2 accepted rows + 700 = 702 in a single read, where the on-screen keyboard would stop at
    // 128. A refused entry that had still got into the ring would raise the count.
    EXPECT_EQ(keyboard.getEventBuffer().count, 702);
}

// Packs channel, key and value in that order and hands them straight to the node. The event is in
// the outport's buffer when this returns; no block has to run first.
void preview(PreviewNotePlayerNode& node, uint32_t id, int32_t a, int32_t b, float c)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(a);
    arguments.addInt(b);
    arguments.addFloat(c);
    node.processMessage(id, &arguments);
}

// Sends the three MIDI bytes as separate integers, wide enough to carry values no byte could hold,
// such as 0x100 or -1. The node does the packing.
void previewMidi(PreviewNotePlayerNode& node, int32_t status, int32_t data1, int32_t data2)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(status);
    arguments.addInt(data1);
    arguments.addInt(data2);
    node.processMessage(PreviewNotePlayerNode::SEND_MIDI_MESSAGE, &arguments);
}

// Gives the node's live buffer, not a copy: a later message or block changes what the reference
// shows. A count to compare with must therefore be copied out first.
const engine::EventBufferBase& eventsOf(PreviewNotePlayerNode& node)
{
    return *static_cast<engine::EventOutport*>(node.getOutport(0))->getBuffer();
}

TEST(PreviewNotePlayerNodeTest, ClampsExpressionsAndDropsWhatCannotBeANote)
{
    PreviewNotePlayerNode player(nullptr);
    // (message, channel, key, value, kept, type, value emitted)
    const struct {
        uint32_t id;
        int32_t channel;
        int32_t key;
        float value;
        bool kept;
        int32_t type;
        float emitted;
    } rows[] = {
        {PreviewNotePlayerNode::PAN_MESSAGE, 0, 60, 5.0f, true, engine::NoteEvent::panExpression, 1.0f},
        {PreviewNotePlayerNode::TRANSPOSE_MESSAGE, 0, 60, -200.0f, true, engine::NoteEvent::pitchExpression, -128.0f},
        {PreviewNotePlayerNode::AMPLITUDE_MESSAGE, 1, 60, 11.0f, true, engine::NoteEvent::gainExpression, 10.0f},
        {PreviewNotePlayerNode::TIMBRE_MESSAGE, 1, 60, -11.0f, true, engine::NoteEvent::timbreExpression, -10.0f},
        {PreviewNotePlayerNode::PRESSURE_MESSAGE, 1, 60, 2.0f, true, engine::NoteEvent::pressureExpression, 1.0f},
        {PreviewNotePlayerNode::STOP_NOTE_MESSAGE, 2, 61, 0.3f, true, engine::NoteEvent::noteOff, 0.3f},
        {PreviewNotePlayerNode::START_NOTE_MESSAGE, 16, 60, 1.0f, false, 0, 0},
        {PreviewNotePlayerNode::START_NOTE_MESSAGE, -1, 60, 1.0f, false, 0, 0},
        {PreviewNotePlayerNode::START_NOTE_MESSAGE, 0, 128, 1.0f, false, 0, 0},
        {PreviewNotePlayerNode::PAN_MESSAGE, 0, -3, 0.0f, false, 0, 0},
    };
    // No block is processed between the rows, so the events pile up in one buffer: a kept row adds
    // exactly one at the end, a dropped row none.
    for (const auto& row : rows) {
        const uint16_t before = eventsOf(player).count;
        preview(player, row.id, row.channel, row.key, row.value);
        const engine::EventBufferBase& events = eventsOf(player);
        ASSERT_EQ(events.count, before + (row.kept ? 1 : 0)) << row.id << "/" << row.channel << "/" << row.key;
        if (row.kept) {
            // The newest event is the last in the buffer; the assertion above makes sure there is
            // one before 1 is subtracted from the count.
            const auto& event = events.event<engine::NoteEvent>(events.count - 1u);
            EXPECT_EQ(event.type, row.type);
            // A previewed note carries no time of its own and is placed at the start of the block.
            EXPECT_EQ(event.time, 0);
            EXPECT_FLOAT_EQ(event.velocity, row.emitted);
        }
    }
    // Raw MIDI: (status, data1, data2, kept, channel)
    const struct {
        // The rows step just outside the accepted values: a status below 0x80 or above 0xFF, and
        // data bytes of 128 and -1, are dropped.
        int32_t status;
        int32_t data1;
        int32_t data2;
        bool kept;
        int32_t channel;
    } midi[] = {{0xF8, 0, 0, true, 0},     {0x93, 60, 100, true, 3}, {0x7F, 0, 0, false, 0},
                {0x100, 0, 0, false, 0},   {0x90, 128, 0, false, 0}, {0x90, 0, -1, false, 0}};
    for (const auto& row : midi) {
        const uint16_t before = eventsOf(player).count;
        previewMidi(player, row.status, row.data1, row.data2);
        const engine::EventBufferBase& events = eventsOf(player);
        ASSERT_EQ(events.count, before + (row.kept ? 1 : 0)) << row.status;
        if (row.kept) {
            const auto& event = events.event<engine::NoteEvent>(events.count - 1u);
            EXPECT_EQ(event.type, engine::NoteEvent::midiMessage);
            // For 0x93 the channel is the status's low four bits, 3. 0xF8 is a system message
            // without a channel, so 0 is expected there and not its low bits, 8.
            EXPECT_EQ(event.channel, row.channel);
            // The whole message travels in the note id, status lowest: 0x93, 60, 100 gives 0x93 |
            // 0x3C00 | 0x640000 = 0x643C93. The shifts bind tighter than the bitwise or.
            EXPECT_EQ(event.noteId, row.status | row.data1 << 8 | row.data2 << 16);
        }
    }
}

TEST(PreviewNotePlayerNodeTest, EmitsABatchInOneBlockThenIdles)
{
    PreviewNotePlayerNode player(nullptr);
    player.updateProcessFunc();
    const engine::Context context = chunk();
    preview(player, PreviewNotePlayerNode::START_NOTE_MESSAGE, 0, 60, 1.0f);
    preview(player, PreviewNotePlayerNode::START_NOTE_MESSAGE, 0, 64, 1.0f);
    // The messages have already filled the buffer. This first call must leave both events for
    // whoever reads the block; the second one clears them and lets the node go idle.
    player.processFunc.call(&context);
    EXPECT_EQ(eventsOf(player).count, 2);
    player.processFunc.call(&context);
    EXPECT_EQ(eventsOf(player).count, 0);
    EXPECT_TRUE(player.isIdle());
    EXPECT_TRUE(player.processFunc.isEmpty());
    // There is no updateProcessFunc() after this message: the message alone has to give the idle
    // node its process function back, or the note-off would stay unplayed.
    preview(player, PreviewNotePlayerNode::STOP_NOTE_MESSAGE, 0, 60, 0.0f);
    EXPECT_FALSE(player.processFunc.isEmpty());
    player.processFunc.call(&context);
    EXPECT_EQ(eventsOf(player).count, 1);
}

// A parameter child that writes the events it is given into its container's collection buffer.
class WritingParameter : public EngineObjectNode {
public:
    // Keeps a plain reference, so the container has to outlive this node.
    explicit WritingParameter(MidiParameterContainerNode& container) : EngineObjectNode(nullptr), container(container)
    {
    }
    // It has no port of its own; its events leave through the container's collection buffer.
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &WritingParameter::process);
    }
    void process(const engine::Context*)
    {
        for (const engine::NoteEvent& event : pending) {
            container.getCollectionBuffer().getBuffer()->append(event);
        }
        // Without this the same events would be written again in the next block, and the test
        // could not tell them from those the container had queued.
        pending.clear();
    }
    MidiParameterContainerNode& container;
    std::vector<engine::NoteEvent> pending;
};

TEST(MidiParameterContainerNodeTest, QueuesEventsBeyondTheBlockAndMergesThemWithTheInput)
{
    MidiParameterContainerNode container(nullptr);
    WritingParameter parameter(container);
    // From here on the container's process function runs the child as well; the test never calls
    // the child itself.
    container.addChildNode(MidiParameterContainerNode::PARAMETERS_KIND, &parameter, 0);
    container.activate();
    container.updateProcessFunc();
    engine::EventOutport input(engine::port_type::kNoteEvents, 4);
    container.connectInport(0, &input);
    const engine::Context context = chunk();
    const auto& out = *static_cast<engine::EventOutport*>(container.getOutport(0))->getBuffer();

    // 1.5 blocks ahead (with a fraction) and one in this block at frame 20; the input has one at frame 10.
    engine::NoteEvent ahead = entry(0, engine::NoteEvent::noteOn, 61, 1.0f);
    // 64 + 32 = 96 frames, at 256 time units a frame, and 77 units more. One block later that is
    // frame 32 of its block, and the 77 units are gone.
    ahead.time = engine::frameToTime(FRAMES + FRAMES / 2) + 77;
    // The later event is written first, so the container cannot rely on the order in which its
    // children write.
    parameter.pending = {ahead, entry(20, engine::NoteEvent::noteOn, 62, 1.0f)};
    input.getBuffer()->append(entry(10, engine::NoteEvent::noteOn, 60, 1.0f));
    container.processFunc.call(&context);
    // Key 60 at frame 10 comes from the input and key 62 at frame 20 from the child: merged by
    // time, with key 61 held back for the next block.
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.event<engine::NoteEvent>(0).key, 60);
    EXPECT_EQ(out.event<engine::NoteEvent>(1).key, 62);

    // The test owns this outport and nothing else empties it. Left as it is, key 60 would be
    // played a second time.
    input.getBuffer()->clear();
    container.processFunc.call(&context);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.event<engine::NoteEvent>(0).key, 61);
    EXPECT_EQ(out.event<engine::NoteEvent>(0).time, engine::frameToTime(FRAMES / 2)) << "the fraction dropped";

    // A full queue keeps the oldest events and drops the newest.
    parameter.pending.assign(MidiParameterContainerNode::QUEUE_SLOTS + 10, entry(10 * FRAMES, 0, 1, 1.0f));
    container.processFunc.call(&context);
    EXPECT_EQ(out.count, 0);
    // Of QUEUE_SLOTS + 10 events 11 are dropped, so the queue holds one event fewer than it has
    // slots.
    EXPECT_EQ(container.getDroppedEvents(), 11u);
    // The parameter is declared after the container and so destroyed first; it is taken out here
    // so that the container does not keep a pointer to a destroyed child.
    container.removeChildNode(MidiParameterContainerNode::PARAMETERS_KIND, &parameter, 0);
}

// The sender queue's entries since the last call: (kind, port, message, time).
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int64_t>> sent()
{
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int64_t>> entries;
    MidiSystem::MidiSenderMessage* m;
    // Empties the queue. Whoever pops a message has to free it, so the fields are copied out
    // before that. Calling this and ignoring the result discards what earlier steps left.
    while (midiOutQueue().tryPop(m)) {
        entries.emplace_back(m->kind, m->port, m->message, m->time);
        MidiSystem::freeSenderMessage(m);
    }
    return entries;
}

TEST(DirectMidiNoteDestinationNodeTest, SendsOneCallbackLaterOnTheSourcesChannelAndSharesItsPort)
{
    // The open ports and the sender queue are shared by the whole process; both start empty here,
    // so the counts below belong to this test.
    resetMidiStateForTest();
    sent();
    auto first = std::make_unique<DirectMidiNoteDestinationNode>(nullptr);
    EXPECT_FALSE(first->opened) << "port -1: nothing opened";
    // Setting the index alone opens no port. Destroying the destination must then queue no close
    // either, because it did not open anything.
    first->portIndex = 7;
    // Two destinations on port 7 open it once and close it with the last.
    first.reset();
    EXPECT_TRUE(sent().empty());

    engine::EventOutport notes(engine::port_type::kNoteEvents, 4);
    notes.getBuffer()->append(entry(10, engine::NoteEvent::noteOn, 60, 1.0f, 9));
    notes.getBuffer()->append(entry(12, engine::NoteEvent::noteOn, 200, 1.0f, 9)); // no MIDI key: skipped
    SelectableNoteSourceNode source(nullptr);
    source.setSourceOutport(&notes);
    // The notes carry channel 9; the source's own channel has to replace it on the way out.
    source.midiChannel = 3;

    // A destination as the model makes it on port 7, twice.
    struct OnPort : DirectMidiNoteDestinationNode {
        // Opens the port and marks the destination as its user, so that the destructor gives the
        // port back. Opening is counted per port: the second object adds no entry to the queue,
        // and only the last one to go closes it.
        OnPort() : DirectMidiNoteDestinationNode(nullptr)
        {
            portIndex = 7;
            ::openMidiOutputPort("Test port", 7);
            opened = true;
        }
    };
    auto a = std::make_unique<OnPort>();
    auto b = std::make_unique<OnPort>();
    auto opened = sent();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<0>(opened[0]), uint32_t(openOutputKind));

    engine::ArgumentsToNode arguments;
    arguments.addInt(0);
    // The position in the source list comes first, then the source itself. The process function is
    // chosen after the insertion, when the destination has something to play.
    arguments.addSenderPointer(&source);
    a->processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    a->updateProcessFunc();
    engine::Context context = chunk();
    context.blockTime = 5'000'000'000;
    // With the offset below, this chunk is the second 64 frames of a device block of 128, so that
    // both the block's length and the chunk's place must enter the time sent.
    context.deviceBlockLength = 128;
    context.chunkOffset = 64;
    a->processFunc.call(&context);
    const auto notesSent = sent();
    // One message for two notes: key 200 does not fit in a MIDI data byte.
    ASSERT_EQ(notesSent.size(), 1u);
    EXPECT_EQ(std::get<0>(notesSent[0]), uint32_t(sendShortMessageKind));
    EXPECT_EQ(std::get<1>(notesSent[0]), 7u);
    EXPECT_EQ(std::get<2>(notesSent[0]) & 0xff, 0x93u) << "moved to the source's channel 3";
    EXPECT_EQ((std::get<2>(notesSent[0]) >> 8) & 0x7f, 60u);
    // The note's 10 frames, one device block of 128 and the chunk's offset of 64 make 202 frames,
    // or 4,208,333 ns at 48 kHz after the integer division, added to the block's 5 seconds.
    EXPECT_EQ(std::get<3>(notesSent[0]), 5'000'000'000 + (10 + 128 + 64) * 1'000'000'000LL / 48000);

    a.reset();
    EXPECT_TRUE(sent().empty()) << "the port stays open for the second";
    b.reset();
    const auto closed = sent();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(std::get<0>(closed[0]), uint32_t(closeOutputKind));
}

// --- the note latch and the control-script source ------------------------------

// An event as text: "on 60@5" (key, frame; channel 0 unless given as "2:60"),
// "off ...", or "type 7@3".
std::string describe(const engine::NoteEvent& event)
{
    // Times count 256 units a frame, so the division drops any fraction. The velocity is left out
    // of the text, and comparisons of these strings do not cover it.
    const std::string at = "@" + std::to_string(event.time / 256);
    const std::string key = (event.channel != 0 ? std::to_string(event.channel) + ":" : "") + std::to_string(event.key);
    if (event.type == engine::NoteEvent::noteOn) {
        return "on " + key + at;
    }
    if (event.type == engine::NoteEvent::noteOff) {
        return "off " + key + at;
    }
    return "type " + std::to_string(event.type) + at;
}

// A missing buffer gives the same empty list as a buffer without events, so an expected empty list
// accepts both.
std::vector<std::string> describeAll(const engine::EventBufferBase* events)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; events != nullptr && i < events->count; ++i) {
        out.push_back(describe(events->event<engine::NoteEvent>(i)));
    }
    return out;
}

// The flag picks the argument's type, since switches are sent as booleans and modes and thresholds
// as integers. A boolean passed as the value arrives here as 0 or 1.
void message(engine::Processable& node, uint32_t id, int32_t value, bool asBool)
{
    engine::ArgumentsToNode arguments;
    if (asBool) {
        arguments.addBool(value != 0);
    } else {
        arguments.addInt(value);
    }
    node.processMessage(id, &arguments);
}

struct LatchRig {
    // Sends the settings and connects the input before the process function is chosen, so the
    // latch starts its first block fully set up.
    LatchRig(int32_t mode, bool mono, int32_t threshold = 64) : input(engine::port_type::kNoteEvents, 64)
    {
        message(latch, NoteLatchComponentNode::ENABLED_MESSAGE, 1, true);
        message(latch, NoteLatchComponentNode::MODE_MESSAGE, mode, false);
        message(latch, NoteLatchComponentNode::MONO_MESSAGE, mono, true);
        message(latch, NoteLatchComponentNode::VELOCITY_THRESHOLD_MESSAGE, threshold, false);
        latch.connectInport(0, &input);
        latch.updateProcessFunc();
    }
    // One block with `events` in; what the latch exposes.
    std::vector<std::string> run(const std::vector<engine::NoteEvent>& events, bool playing = true)
    {
        // The input keeps its events from the last call; without this a note would be played into
        // the latch again in each later block.
        input.getBuffer()->clear();
        for (const engine::NoteEvent& event : events) {
            input.getBuffer()->append(event);
        }
        engine::Context context = chunk();
        context.advancing = playing;
        latch.processFunc.call(&context);
        // Resolves the port instead of taking its own buffer: a bypassed latch passes its input's
        // port on, and the events are then found there.
        return describeAll(static_cast<const engine::EventBufferBase*>(latch.getOutport(0)->resolveBuffer()));
    }
    // Declared before the latch and so destroyed after it, because the latch stays connected to
    // it.
    engine::EventOutport input;
    NoteLatchComponentNode latch{nullptr};
};

engine::NoteEvent on(int32_t frame, int32_t key, float velocity = 0.8f)
{
    return entry(frame, engine::NoteEvent::noteOn, key, velocity);
}

engine::NoteEvent off(int32_t frame, int32_t key)
{
    return entry(frame, engine::NoteEvent::noteOff, key, 0.5f);
}

TEST(NoteLatchComponentNodeTest, LatchesAndReleasesAsItsModeSays)
{
    using Strings = std::vector<std::string>;
    struct Block {
        std::vector<engine::NoteEvent> in;
        Strings out;
        int latched;
        // Stands last with a default, so that rows name it just where the transport has stopped.
        bool playing = true;
    };
    struct Case {
        const char* name;
        int32_t mode;
        bool mono;
        int32_t threshold;
        std::vector<Block> blocks;
    };
    constexpr int32_t CHORD = NoteLatchComponentNode::CHORD, TOGGLE = NoteLatchComponentNode::TOGGLE,
                      VELOCITY = NoteLatchComponentNode::VELOCITY;
    std::vector<engine::NoteEvent> many;
    Strings manyOut;
    // Offers 33 different keys in one block and expects 32 back, with the count at 32: the notes
    // already held stay, and the newcomer is lost.
    for (int32_t key = 0; key < 33; ++key) {
        many.push_back(on(0, key));
        if (key < 32) {
            manyOut.push_back("on " + std::to_string(key) + "@0");
        }
    }
    // A raw MIDI message is no note, so it has to pass in a mode that swallows note-offs and even
    // in an unknown one that drops notes.
    engine::NoteEvent control = entry(3, engine::NoteEvent::midiMessage, 0, 0.0f);
    // The blocks of a case follow one another in one latch. In the second chord case key 67 is
    // never let go, yet the note-on of 65 ends the chord: the release of the first key, 60, closes
    // it, whatever else is down. In the transport case the release falls on frame 0 of the first
    // block that does not advance, and the note played in that stopped block is latched all the
    // same.
    const Case cases[] = {
        {"chord: the next chord ends the released one at its time", CHORD, false, 64,
         {{{on(0, 60), on(0, 64), on(0, 67)}, {"on 60@0", "on 64@0", "on 67@0"}, 3},
          {{off(1, 60), off(1, 64), off(1, 67)}, {}, 3},
          {{on(5, 62)}, {"off 60@5", "off 64@5", "off 67@5", "on 62@5"}, 1}}},
        {"chord: notes added while its first key is down join it", CHORD, false, 64,
         {{{on(0, 60)}, {"on 60@0"}, 1},
          {{on(0, 64)}, {"on 64@0"}, 2},
          {{on(0, 67), off(1, 64)}, {"on 67@0"}, 3},
          {{off(0, 60)}, {}, 3},
          {{on(2, 65)}, {"off 60@2", "off 64@2", "off 67@2", "on 65@2"}, 1}}},
        {"toggle: a key again releases it, note-offs are swallowed", TOGGLE, false, 64,
         {{{on(0, 60), control}, {"on 60@0", "type 7@3"}, 1}, {{off(1, 60)}, {}, 1}, {{on(2, 60)}, {"off 60@2"}, 0}}},
        {"velocity: at the threshold latches, below releases", VELOCITY, false, 64,
         {{{on(0, 60, 0.6f)}, {"on 60@0"}, 1},
          {{on(1, 60, 0.4f)}, {"off 60@1"}, 0},
          {{on(2, 62, 0.4f)}, {}, 0},
          {{on(3, 62, 0.51f)}, {"on 62@3"}, 1}}},
        {"mono: each note-on ends the one before", TOGGLE, true, 64,
         {{{on(0, 60)}, {"on 60@0"}, 1}, {{on(3, 62)}, {"off 60@3", "on 62@3"}, 1}}},
        {"a repeated key sounds anew", VELOCITY, false, 64,
         {{{on(0, 60)}, {"on 60@0"}, 1}, {{on(4, 60)}, {"off 60@4", "on 60@4"}, 1}}},
        {"a 33rd note is dropped", TOGGLE, false, 64, {{many, manyOut, 32}}},
        {"the transport's stop releases at the next block's start", CHORD, false, 64,
         {{{on(0, 60)}, {"on 60@0"}, 1}, {{}, {}, 1}, {{on(9, 64)}, {"off 60@0", "on 64@9"}, 1, false}}},
        {"an unknown mode drops notes", 7, false, 64, {{{on(0, 60), control}, {"type 7@3"}, 0}}},
        {"notes that cannot be named are never held", TOGGLE, false, 64,
         {{{entry(0, engine::NoteEvent::noteOn, 200, 0.8f), entry(0, engine::NoteEvent::noteOn, 60, 0.8f, 16)}, {}, 0}}},
    };
    for (const Case& c : cases) {
        // A new latch for each case, so held notes carry over between blocks but not between
        // cases.
        LatchRig rig(c.mode, c.mono, c.threshold);
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            const Block& block = c.blocks[b];
            EXPECT_EQ(rig.run(block.in, block.playing), block.out) << c.name << ", block " << b;
            EXPECT_EQ(rig.latch.getLatchedCount(), block.latched) << c.name << ", block " << b;
        }
    }
}

TEST(NoteLatchComponentNodeTest, DisablingOrARequestReleasesThenTheInputPassesAsItIs)
{
    LatchRig rig(NoteLatchComponentNode::TOGGLE, false);
    rig.run({on(0, 60), on(0, 62)});
    message(rig.latch, NoteLatchComponentNode::RELEASE_MESSAGE, 0, false);
    // Both held notes end at frame 0, ahead of the new note at frame 4, which is latched in the
    // same block.
    EXPECT_EQ(rig.run({on(4, 64)}), (std::vector<std::string>{"off 60@0", "off 62@0", "on 64@4"}));

    message(rig.latch, NoteLatchComponentNode::ENABLED_MESSAGE, 0, true);
    // Two note-offs for one key: the first is the latch's own for the note it held, the second is
    // the input's, which a disabled latch no longer swallows.
    EXPECT_EQ(rig.run({off(2, 64)}), (std::vector<std::string>{"off 64@0", "off 64@2"})) << "released, then the input";
    EXPECT_EQ(rig.latch.getLatchedCount(), 0);
    rig.run({on(1, 65)});
    // The very same port, not an equal copy: readers are led past the latch to its input.
    // Switching it on again below ends this at once, before another block runs.
    EXPECT_EQ(rig.latch.getOutport(0)->getFinalOutport(), &rig.input) << "bypassed once nothing is latched";
    message(rig.latch, NoteLatchComponentNode::ENABLED_MESSAGE, 1, true);
    EXPECT_NE(rig.latch.getOutport(0)->getFinalOutport(), &rig.input);
}

// A control-script source of the model with its latch, arpeggiator and LED.
struct ScriptRig {
    // Builds the source and its three parts as model objects, with ids from one counter so that
    // they differ, and stores the input id before the node is made, as the node takes its settings
    // from the model. Activation and the choice of the process function come last.
    explicit ScriptRig(int32_t inputId)
    {
        test::engineModel();
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        uint32_t nextId = 1;
        model = test::makeWithRequiredTargets(m.controlScriptNoteSourceClass.get(), nextId);
        auto* script = static_cast<ControlScriptNoteSource*>(model.get());
        keep.push_back(test::makeWithRequiredTargets(m.noteLatchComponentClass.get(), nextId));
        script->setNoteLatch(static_cast<NoteLatchComponent*>(keep.back().get()));
        keep.push_back(test::makeWithRequiredTargets(m.noteSourceArpeggiatorComponentClass.get(), nextId));
        script->setArpeggiator(static_cast<NoteSourceArpeggiatorComponent*>(keep.back().get()));
        keep.push_back(test::makeWithRequiredTargets(m.noteLedAtomClass.get(), nextId));
        script->setNoteLed(static_cast<NoteLedAtom*>(keep.back().get()));
        modrix::core::ModelObject* object = model.get();
        test::member<modrix::core::Int32AttributeDefinition>(object, "control_surface_note_input_id")
            ->storeValue(object, inputId);
        node = script->createNode<ControlScriptNoteSourceNode>();
        node->activate();
        node->updateProcessFunc();
    }
    // Runs before the members go, so the node is deleted while its model object, the parts and the
    // node managers still exist.
    ~ScriptRig() { delete static_cast<EngineObject*>(model.get())->takeNode(); }
    std::vector<std::string> run()
    {
        const engine::Context context = chunk();
        node->processFunc.call(&context);
        // Reads the notes after the whole chain, so a test sees what the latch and the arpeggiator
        // made of the input.
        return describeAll(node->resolveNotes());
    }
    // The first member, so the last to be destroyed: the line after it makes it the active manager
    // and refers to it until then.
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    base::core::SmartPtr<modrix::core::ModelObject> model;
    // Owns the latch, arpeggiator and LED objects for as long as the rig lives.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> keep;
    ControlScriptNoteSourceNode* node = nullptr;
};

TEST(ControlScriptNoteSourceNodeTest, PlaysItsInputThroughTheLatchArpeggiatorAndLed)
{
    constexpr uint32_t ID = 37;
    ScriptRig rig{int32_t(ID)};
    ASSERT_NE(rig.node->getLatch(), nullptr);
    ASSERT_NE(rig.node->getLed(), nullptr);
    // One MIDI message packed with its status lowest: note-on, key 60, velocity 100. It goes into
    // the ring this input id reads from.
    MidiSystem::noteInputImmediateRings[ID].push(0, 0x90 | 60 << 8 | 100 << 16, "test", ID);
    EXPECT_EQ(rig.run(), (std::vector<std::string>{"on 60@0"}));
    // The same buffer, not just equal events: the LED sits behind the latch and the arpeggiator.
    EXPECT_EQ(rig.node->getLed()->getInput()->resolveBuffer(), rig.node->resolveNotes()) << "the LED sees what goes out";

    // Latched: the key's release is swallowed and the LED stays lit.
    message(*rig.node->getLatch(), NoteLatchComponentNode::ENABLED_MESSAGE, 1, true);
    message(*rig.node->getLatch(), NoteLatchComponentNode::MODE_MESSAGE, NoteLatchComponentNode::TOGGLE, false);
    MidiSystem::noteInputImmediateRings[ID].push(0, 0x90 | 62 << 8 | 100 << 16, "test", ID);
    // Pushed before the block runs, so the press and the release reach the latch together, and
    // just the press may come out.
    MidiSystem::noteInputImmediateRings[ID].push(0, 0x80 | 62 << 8, "test", ID);
    EXPECT_EQ(rig.run(), (std::vector<std::string>{"on 62@0"}));
    EXPECT_EQ(rig.node->getLatch()->getLatchedCount(), 1);

    // Gathered into the omni source only while included and marked active.
    EXPECT_FALSE(rig.node->isGathered());
    // The bits lie in 64-bit words: id 37 is bit 37 of word 0. The 1 is widened first, since
    // shifting a plain int that far is undefined.
    noteInputGatherBits[ID / 64].fetch_or(uint64_t(1) << (ID % 64));
    EXPECT_TRUE(rig.node->isGathered()) << "included until told otherwise, whatever the model holds";
    message(*rig.node, ControlScriptNoteSourceNode::INCLUDE_IN_ALL_INPUTS_MESSAGE, 0, true);
    EXPECT_FALSE(rig.node->isGathered());
    // The bits are shared by the whole process, so the one set above is cleared again for later
    // tests.
    noteInputGatherBits[ID / 64].fetch_and(~(uint64_t(1) << (ID % 64)));
}

// Its arpeggiator on: a held chord plays on the rate's grid (a quarter beat,
// 6,000 frames at 120 beats per minute, up over the model's one extra
// octave); switched off with notes held, their note-offs go in the next
// block and then the input passes as it is.
TEST(ControlScriptNoteSourceNodeTest, ItsArpeggiatorPlaysAHeldChordOnTheGridAndLetsGoWhenSwitchedOff)
{
    constexpr uint32_t ID = 38;
    ScriptRig rig{int32_t(ID)};
    NoteSourceArpeggiatorComponentNode* arpeggiator = rig.node->getArpeggiator();
    ASSERT_NE(arpeggiator, nullptr);
    message(*arpeggiator, NoteSourceArpeggiatorComponentNode::ENABLED_MESSAGE, 1, true);
    // Pressed out of order on purpose of the check below: the notes must come back sorted upwards,
    // 60, 64, 67.
    for (int32_t key : {64, 60, 67}) {
        MidiSystem::noteInputImmediateRings[ID].push(0, 0x90 | uint32_t(key) << 8 | 100 << 16, "test", ID);
    }
    std::vector<std::pair<int64_t, std::string>> ons;
    // 300 blocks of 64 frames are 19,200 frames, enough for the steps at 0, 6,000, 12,000 and
    // 18,000 but not for a fifth at 24,000.
    for (int64_t block = 0; block < 300; ++block) {
        for (const std::string& e : rig.run()) {
            if (e.rfind("on ", 0) == 0) {
                // Turns the frame within a block into one counted from the start: frame 48 of
                // block 93 is 93 * 64 + 48 = 6,000. Note-offs are left out, as just the starts are
                // measured.
                ons.emplace_back(block * FRAMES + std::stoi(e.substr(e.find('@') + 1)), e.substr(0, e.find('@')));
            }
        }
    }
    ASSERT_EQ(ons.size(), 4u);
    // The chord upwards, then its lowest key an octave higher, 60 + 12 = 72.
    const std::vector<std::string> keys = {"on 60", "on 64", "on 67", "on 72"};
    for (std::size_t k = 0; k < ons.size(); ++k) {
        EXPECT_EQ(ons[k].second, keys[k]);
        EXPECT_NEAR(double(ons[k].first), 6000.0 * double(k), 1.0) << k;
    }
    message(*arpeggiator, NoteSourceArpeggiatorComponentNode::ENABLED_MESSAGE, 0, true);
    const std::vector<std::string> drained = rig.run();
    // The last note began at frame 18,000 and must still sound at 19,200, so there is something to
    // end when the arpeggiator is switched off.
    ASSERT_FALSE(drained.empty());
    for (const std::string& e : drained) {
        EXPECT_EQ(e.rfind("off ", 0), 0u) << e;
    }
    MidiSystem::noteInputImmediateRings[ID].push(0, 0x90 | 70 << 8 | 100 << 16, "test", ID);
    // The key comes out once at frame 0 as it was played, with nothing left of the chord held
    // before.
    EXPECT_EQ(rig.run(), (std::vector<std::string>{"on 70@0"}));
}

// An input id of -1 names no ring. The node must still process its latch and LED, and deactivating
// it has to reach both of them.
TEST(ControlScriptNoteSourceNodeTest, WithoutAnInputItReadsNothingButStillRunsItsChain)
{
    ScriptRig rig(-1);
    NoteLatchComponentNode& latch = *rig.node->getLatch();
    message(latch, NoteLatchComponentNode::ENABLED_MESSAGE, 1, true);
    EXPECT_EQ(rig.run(), std::vector<std::string>{});
    rig.node->deactivate();
    EXPECT_FALSE(latch.active);
    EXPECT_FALSE(rig.node->getLed()->active);
}

} // namespace
} // namespace tmo::core
