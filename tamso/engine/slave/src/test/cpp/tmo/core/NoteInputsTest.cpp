// Notes entering the engine from the user interface: the keyboards' rings
// and the preview note player, with what they drop.

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "tmo/core/DirectMidiNoteDestinationNode.h"
#include "tmo/core/MidiParameterContainerNode.h"
#include "tmo/core/SelectableNoteSourceNode.h"
#include "tmo/core/ComputerKeyboardSourceNode.h"
#include "tmo/core/OnscreenKeyboardSourceNode.h"
#include "tmo/core/PreviewNotePlayerNode.h"

namespace tmo::core {
namespace {

// Length in frames of the chunk that chunk() describes. The container test also measures from it
// how far ahead of the block an event lies.
constexpr uint32_t FRAMES = 64;

// Makes an event at a frame, converted to engine time. `value` goes into `velocity` whatever the
// kind, so for an expression that field holds the expression's value.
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

// A context with just the chunk length and the sample rate filled in. The two rate fields must
// agree, so change them together; a test that needs block times or offsets sets them on its own
// copy.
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
    // Four reads: three to empty the ring and one more to see what a read of an empty ring leaves
    // behind.
    while (taken.size() < 4) {
        // `pushed` advances only when the ring accepts an entry, so a refused one would be offered
        // again, unchanged, after the next read.
        while (pushed < 300 && ring->push(entry(0, pushed % 2, 40 + pushed % 2, 0.5f), "test ring")) {
            ++pushed;
        }
        keyboard.readRing(*ring, &context);
        taken.push_back(keyboard.getEventBuffer().count);
    }
    // 128 + 128 + 44 = 300, so the limit delays entries and loses none. The counts do not add up
    // from read to read, and the last is 0: each read starts the event buffer afresh.
    EXPECT_EQ(taken, (std::vector<uint32_t>{128, 128, 44, 0}));
}

TEST(OnscreenKeyboardSourceNodeTest, AnExpressionOfANoteStartingWithItAppliesAtOnce)
{
    auto ring = std::make_unique<NoteEventRing>();
    OnscreenKeyboardSourceNode keyboard(nullptr);
    const engine::Context context = chunk();
    // The pressure follows its note-on at the same frame, which is the case under test: the note
    // has no earlier pressure to start from.
    ring->push(entry(4, engine::NoteEvent::noteOn, 60, 0.8f), "test ring");
    ring->push(entry(4, engine::NoteEvent::pressureExpression, 60, 0.25f), "test ring");
    ring->push(entry(6, engine::NoteEvent::gainExpression, 60, 0.25f), "test ring"); // kind 3: ignored
    keyboard.readRing(*ring, &context);
    const engine::EventBufferBase& events = keyboard.getEventBuffer();
    // Three entries went in and two come out; the assertion also guards the indexed access below.
    ASSERT_EQ(events.count, 2);
    const auto& on = events.event<engine::NoteEvent>(0);
    EXPECT_EQ(on.type, engine::NoteEvent::noteOn);
    EXPECT_EQ(on.channel, 0);
    // entry() assigns neither the stack nor the note id; these are the values that events from
    // this keyboard must carry.
    EXPECT_EQ(on.stack, 256);
    EXPECT_EQ(on.noteId, -1);
    const auto& pressure = events.event<engine::NoteEvent>(1);
    EXPECT_EQ(pressure.type, engine::NoteEvent::pressureExpression);
    EXPECT_EQ(pressure.time, engine::frameToTime(4));
    // One event at the note's own frame already has the full 0.25; a ramp would show a value on
    // the way there.
    EXPECT_FLOAT_EQ(pressure.velocity, 0.25f) << "no ramp from an earlier value";
}

// The ring checks range on entry: channels 0 to 15 and keys 0 to 127. The rows take both ends of
// each range and the first value beyond each end, and push() tells the outcome by its result.
TEST(KeyboardRingTest, DropsWhatCannotBeANoteAndTheComputerKeyboardTakesAll)
{
    auto ring = std::make_unique<NoteEventRing>();
    // (channel, key, accepted)
    const struct {
        int32_t channel;
        int32_t key;
        bool accepted;
    } rows[] = {{0, 0, true}, {15, 127, true}, {16, 60, false}, {-1, 60, false}, {0, 128, false}, {0, -1, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(ring->push(entry(0, 0, row.key, 1.0f, row.channel), "test ring"), row.accepted)
            << row.channel << "/" << row.key;
    }
    for (int i = 0; i < 700; ++i) {
        // The modulo keeps the key within 0 to 127, so a refusal here could only mean a lack of
        // room.
        ASSERT_TRUE(ring->push(entry(0, 0, i % 128, 1.0f), "test ring"));
    }
    ComputerKeyboardSourceNode keyboard(nullptr);
    keyboard.readRing(*ring);
    // The two accepted rows and the 700 entries of the loop make 702, all taken by a single read,
    // where the on-screen keyboard stops at 128.
    EXPECT_EQ(keyboard.getEventBuffer().count, 702);
}

// Sends one message with the arguments in the order the node reads them: channel, key, value. The
// node handles it within this call, so its events can be looked at right afterwards, without
// running a block.
void preview(PreviewNotePlayerNode& node, uint32_t id, int32_t a, int32_t b, float c)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(a);
    arguments.addInt(b);
    arguments.addFloat(c);
    node.processMessage(id, &arguments);
}

// Like preview(), but for raw MIDI, whose three arguments are all integers.
void previewMidi(PreviewNotePlayerNode& node, int32_t status, int32_t data1, int32_t data2)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(status);
    arguments.addInt(data1);
    arguments.addInt(data2);
    node.processMessage(PreviewNotePlayerNode::SEND_MIDI_MESSAGE, &arguments);
}

// Returns the live buffer of outport 0, not a copy: the count changes with the next message or
// block, so a test that compares has to save the old count first.
const engine::EventBufferBase& eventsOf(PreviewNotePlayerNode& node)
{
    return *static_cast<engine::EventOutport*>(node.getOutport(0))->getBuffer();
}

// No block is run in this test, so kept events pile up in the buffer. That is why each row
// compares with the count before it, and why the newest event is the last one.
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
    for (const auto& row : rows) {
        const uint16_t before = eventsOf(player).count;
        preview(player, row.id, row.channel, row.key, row.value);
        const engine::EventBufferBase& events = eventsOf(player);
        ASSERT_EQ(events.count, before + (row.kept ? 1 : 0)) << row.id << "/" << row.channel << "/" << row.key;
        if (row.kept) {
            const auto& event = events.event<engine::NoteEvent>(events.count - 1u);
            EXPECT_EQ(event.type, row.type);
            // Messages carry no time of their own; their events sit at the very start of the
            // block.
            EXPECT_EQ(event.time, 0);
            EXPECT_FLOAT_EQ(event.velocity, row.emitted);
        }
    }
    // Raw MIDI: (status, data1, data2, kept, channel)
    const struct {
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
            EXPECT_EQ(event.channel, row.channel);
            // The note id carries the three bytes packed, lowest first: 0x93, 60 and 100 become
            // 0x643C93.
            EXPECT_EQ(event.noteId, row.status | row.data1 << 8 | row.data2 << 16);
        }
    }
}

TEST(PreviewNotePlayerNodeTest, EmitsABatchInOneBlockThenIdles)
{
    PreviewNotePlayerNode player(nullptr);
    // Chooses the process function, which the test then calls directly.
    player.updateProcessFunc();
    const engine::Context context = chunk();
    preview(player, PreviewNotePlayerNode::START_NOTE_MESSAGE, 0, 60, 1.0f);
    preview(player, PreviewNotePlayerNode::START_NOTE_MESSAGE, 0, 64, 1.0f);
    player.processFunc.call(&context);
    // Both notes are still in the buffer after the call, where a reader of the outport finds them;
    // the following call is the one that clears them.
    EXPECT_EQ(eventsOf(player).count, 2);
    player.processFunc.call(&context);
    EXPECT_EQ(eventsOf(player).count, 0);
    EXPECT_TRUE(player.isIdle());
    // With nothing left to emit, the node drops its process function, so an idle player costs no
    // call per block.
    EXPECT_TRUE(player.processFunc.isEmpty());
    preview(player, PreviewNotePlayerNode::STOP_NOTE_MESSAGE, 0, 60, 0.0f);
    // The message alone brings the process function back; updateProcessFunc() is not called again.
    EXPECT_FALSE(player.processFunc.isEmpty());
    player.processFunc.call(&context);
    EXPECT_EQ(eventsOf(player).count, 1);
}

// A parameter child that writes the events it is given into its container's collection buffer.
class WritingParameter : public EngineObjectNode {
public:
    // Keeps a reference to the container, which therefore has to outlive this child.
    explicit WritingParameter(MidiParameterContainerNode& container) : EngineObjectNode(nullptr), container(container)
    {
    }
    // Has no outport, because its events go straight into the container's collection buffer.
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &WritingParameter::process);
    }
    // Ignores the context and writes events as they are, even those beyond the block; sorting and
    // holding them back is left to the container. Clearing `pending` makes sure each event is
    // written once, however many blocks follow.
    void process(const engine::Context*)
    {
        for (const engine::NoteEvent& event : pending) {
            container.getCollectionBuffer().getBuffer()->append(event);
        }
        pending.clear();
    }
    MidiParameterContainerNode& container;
    std::vector<engine::NoteEvent> pending;
};

TEST(MidiParameterContainerNodeTest, QueuesEventsBeyondTheBlockAndMergesThemWithTheInput)
{
    MidiParameterContainerNode container(nullptr);
    WritingParameter parameter(container);
    // The child is added before the container is activated and its process function chosen. The
    // test never runs the child itself: calling the container's function has to run it.
    container.addChildNode(MidiParameterContainerNode::PARAMETERS_KIND, &parameter, 0);
    container.activate();
    container.updateProcessFunc();
    engine::EventOutport input(engine::port_type::kNoteEvents, 4);
    container.connectInport(0, &input);
    const engine::Context context = chunk();
    const auto& out = *static_cast<engine::EventOutport*>(container.getOutport(0))->getBuffer();

    // 1.5 blocks ahead (with a fraction) and one in this block at frame 20; the input has one at frame 10.
    engine::NoteEvent ahead = entry(0, engine::NoteEvent::noteOn, 61, 1.0f);
    // 64 + 32 = frame 96, which is frame 32 of the next block, plus a little less than would
    // matter as a frame.
    ahead.time = engine::frameToTime(FRAMES + FRAMES / 2) + 77;
    // The later event is given first, so the container cannot simply pass events on in the order
    // they were written.
    parameter.pending = {ahead, entry(20, engine::NoteEvent::noteOn, 62, 1.0f)};
    input.getBuffer()->append(entry(10, engine::NoteEvent::noteOn, 60, 1.0f));
    container.processFunc.call(&context);
    ASSERT_EQ(out.count, 2);
    // The input's frame 10 comes before the parameter's frame 20; key 61 waits in the queue.
    EXPECT_EQ(out.event<engine::NoteEvent>(0).key, 60);
    EXPECT_EQ(out.event<engine::NoteEvent>(1).key, 62);

    // No node runs behind this input, so the test must clear it, or key 60 would be merged in
    // again.
    input.getBuffer()->clear();
    container.processFunc.call(&context);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.event<engine::NoteEvent>(0).key, 61);
    // One block has passed, so frame 96 is now 96 - 64 = 32; the 77 extra time units are gone.
    EXPECT_EQ(out.event<engine::NoteEvent>(0).time, engine::frameToTime(FRAMES / 2)) << "the fraction dropped";

    // A full queue keeps the oldest events and drops the newest.
    parameter.pending.assign(MidiParameterContainerNode::QUEUE_SLOTS + 10, entry(10 * FRAMES, 0, 1, 1.0f));
    container.processFunc.call(&context);
    EXPECT_EQ(out.count, 0);
    // QUEUE_SLOTS + 10 events less 11 dropped leaves QUEUE_SLOTS - 1, the most the queue holds at
    // once.
    EXPECT_EQ(container.getDroppedEvents(), 11u);
    // The child is destroyed before the container, being declared after it, so it must be taken
    // out first or the container would keep a dangling pointer.
    container.removeChildNode(MidiParameterContainerNode::PARAMETERS_KIND, &parameter, 0);
}

// The sender queue's entries since the last call: (kind, port, message, time).
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int64_t>> sent()
{
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, int64_t>> entries;
    MidiSystem::MidiSenderMessage* m;
    while (midiOutQueue().tryPop(m)) {
        entries.emplace_back(m->kind, m->port, m->message, m->time);
        MidiSystem::freeSenderMessage(m);
    }
    return entries;
}

TEST(DirectMidiNoteDestinationNodeTest, SendsOneCallbackLaterOnTheSourcesChannelAndSharesItsPort)
{
    resetMidiStateForTest();
    // The result is dropped on purpose: this discards entries left in the queue, which would spoil
    // the counts below.
    sent();
    auto first = std::make_unique<DirectMidiNoteDestinationNode>(nullptr);
    EXPECT_FALSE(first->opened) << "port -1: nothing opened";
    first->portIndex = 7;
    // Two destinations on port 7 open it once and close it with the last.
    first.reset();
    // Setting the port index by hand opened nothing and left `opened` false, so destroying the
    // node sends no close.
    EXPECT_TRUE(sent().empty());

    engine::EventOutport notes(engine::port_type::kNoteEvents, 4);
    // The notes carry channel 9 while the source below is set to 3, so the status byte sent shows
    // which of the two wins.
    notes.getBuffer()->append(entry(10, engine::NoteEvent::noteOn, 60, 1.0f, 9));
    notes.getBuffer()->append(entry(12, engine::NoteEvent::noteOn, 200, 1.0f, 9)); // no MIDI key: skipped
    SelectableNoteSourceNode source(nullptr);
    source.setSourceOutport(&notes);
    source.midiChannel = 3;

    // A destination as the model makes it on port 7, twice.
    struct OnPort : DirectMidiNoteDestinationNode {
        OnPort() : DirectMidiNoteDestinationNode(nullptr)
        {
            portIndex = 7;
            ::openMidiOutputPort("Test port", 7);
            // Marks the opening as this node's own, so that its destruction gives the port back;
            // without it no close would follow.
            opened = true;
        }
    };
    auto a = std::make_unique<OnPort>();
    auto b = std::make_unique<OnPort>();
    auto opened = sent();
    // Two nodes asked for port 7, but a single open message is sent: the openings of a port are
    // counted.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<0>(opened[0]), uint32_t(openOutputKind));

    engine::ArgumentsToNode arguments;
    arguments.addInt(0);
    arguments.addSenderPointer(&source);
    a->processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    a->updateProcessFunc();
    engine::Context context = chunk();
    context.blockTime = 5'000'000'000;
    context.deviceBlockLength = 128;
    context.chunkOffset = 64;
    a->processFunc.call(&context);
    const auto notesSent = sent();
    // The note with key 200 leaves no message, so one of the two remains.
    ASSERT_EQ(notesSent.size(), 1u);
    EXPECT_EQ(std::get<0>(notesSent[0]), uint32_t(sendShortMessageKind));
    EXPECT_EQ(std::get<1>(notesSent[0]), 7u);
    EXPECT_EQ(std::get<2>(notesSent[0]) & 0xff, 0x93u) << "moved to the source's channel 3";
    EXPECT_EQ((std::get<2>(notesSent[0]) >> 8) & 0x7f, 60u);
    // Frame 10 is shifted by the chunk's offset of 64 within the device block and by one whole
    // device block of 128, the callback's delay: 202 frames, or 4,208,333 ns at 48 kHz, with the
    // fraction cut off by the integer division.
    EXPECT_EQ(std::get<3>(notesSent[0]), 5'000'000'000 + (10 + 128 + 64) * 1'000'000'000LL / 48000);

    a.reset();
    EXPECT_TRUE(sent().empty()) << "the port stays open for the second";
    b.reset();
    const auto closed = sent();
    // The last destination on the port sends the one close message.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(std::get<0>(closed[0]), uint32_t(closeOutputKind));
}

} // namespace
} // namespace tmo::core
