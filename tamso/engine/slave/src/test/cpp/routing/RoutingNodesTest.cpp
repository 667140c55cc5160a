// The routing nodes: destinations summing and merging their sources, the
// hardware inputs, the source selector, send sources and the monitoring
// router, driven directly on the test thread.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "engine/vector/AudioBuffer.h"
#include "support/AssertionRecorder.h"
#include "support/FakeDevice.h"
#include "support/TestEngine.h"
#include "tmo/routing/AudioDestinationNode.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/routing/EngineHardwareAudioSourceNode.h"
#include "tmo/device/MixerModuleNode.h"
#include "tmo/routing/MonitoringRouter.h"
#include "tmo/routing/MonitoringRouterAudioDestination.h"
#include "tmo/routing/MonitoringRouterNode.h"
#include "tmo/routing/NoteDestinationNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/device/SendModuleNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/routing/SendAudioSourceNode.h"
#include "tmo/routing/SourceSelectorNode.h"
#include "plugin/PluginHostProxy.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/AudioInRoutingComponent.h"
#include "tmo/routing/ChannelAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioDestinationNode.h"
#include "tmo/routing/EngineHardwareAudioSource.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"
#include "tmo/routing/AudioOutRoutingComponent.h"
#include "tmo/routing/AudioSidechainRoutingComponent.h"
#include "tmo/device/GenericModule.h"
#include "tmo/routing/MidiOutRoutingComponent.h"
#include "tmo/routing/NoteSidechainRoutingComponent.h"
#include "tmo/routing/PluginAudioSidechainRoutingComponent.h"
#include "tmo/routing/PluginSidechainBusHolder.h"
#include "tmo/routing/RoutingComponentNodes.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/HandBuiltTree.h"
#include "tmo/test/RecordingNodeManager.h"
#include "support/FatalStop.h"

namespace tmo::core {
namespace {

// Taps fill exactly this many frames and most contexts ask for the same number, so a block never
// reads samples that were left unwritten. Raising a context's length alone would break that.
constexpr uint32_t FRAMES = 64;

// Node messages as the model posts them.
struct Message {
    // The message owns its argument list. Each adder below appends one value and returns the same
    // object, so the order of chained calls is the order in which the node reads its arguments.
    std::unique_ptr<engine::ArgumentsToNode> arguments = std::make_unique<engine::ArgumentsToNode>();
    // Returning a reference lets a temporary be chained inside a call to send; the temporary lives
    // until that full expression ends, so the argument pointer is valid while processMessage runs.
    Message& i(int32_t v)
    {
        arguments->addInt(v);
        return *this;
    }
    Message& b(bool v)
    {
        arguments->addBool(v);
        return *this;
    }
    // The pointer is borrowed: the message neither copies nor owns the node, so the node must
    // outlive its stay in the receiver's list.
    Message& p(void* v)
    {
        arguments->addSenderPointer(v);
        return *this;
    }
};

// Delivery is a plain call on the test's own thread, so tests can check the node's state on the
// next line. The default message has an empty argument list rather than a null one, which suits
// messages such as CLEAR_SOURCES_MESSAGE.
void send(engine::Processable& node, uint32_t id, const Message& message = Message())
{
    node.processMessage(id, message.arguments.get());
}

// Taking the source as EngineObjectNode converts it to that base before its address becomes a void
// pointer, so audio and note sources both arrive as the same pointer type.
void insert(DestinationIoBusNode& destination, int32_t index, EngineObjectNode& source)
{
    send(destination, DestinationIoBusNode::INSERT_SOURCE_MESSAGE, Message().i(index).p(&source));
}

void remove(DestinationIoBusNode& destination, int32_t index, EngineObjectNode& source)
{
    send(destination, DestinationIoBusNode::REMOVE_SOURCE_MESSAGE, Message().i(index).p(&source));
}

// An audio tap over a buffer of its own: `values` per channel, a constant
// (compressed) when `constant`, else value + frame x step on every frame.
struct Tap {
    // The node's active flag is set directly instead of through activate(), which lets a row
    // describe an inactive source without any other step. A non-constant tap writes whole frames;
    // a constant one writes the short compressed form.
    Tap(uint32_t channels, std::vector<float> values, bool constant = false, bool active = true)
        : outport(FRAMES, channels), node(nullptr)
    {
        engine::AudioBuffer& buffer = *outport.getBuffer();
        if (constant) {
            // Puts the buffer into its compressed form first; the loop then overwrites the zeros
            // with the wanted constant.
            buffer.setSilent();
            for (uint32_t k = 0; k < 32 / sizeof(float); ++k) {
                // The compressed form is 32 bytes, eight floats, with the channels repeating
                // across them: stereo 0.5 and -0.5 become that pair four times over, and mono 0.5
                // becomes eight equal samples.
                buffer.samples()[k] = values[k % channels];
            }
        } else {
            // Storing the channel count in layout marks the buffer as holding full interleaved
            // frames, so the samples written below are read frame by frame.
            buffer.layout = channels;
            for (uint32_t f = 0; f < FRAMES; ++f) {
                for (uint32_t c = 0; c < channels; ++c) {
                    // The ramp makes each frame differ from its neighbours, so a block that
                    // repeated or shifted frames would show up. Frame 9 of a tap at 0.25 holds
                    // 0.25 + 9/1024.
                    buffer.samples()[f * channels + c] = values[c] + float(f) * STEP;
                }
            }
        }
        node.setSourceOutport(&outport);
        node.active = active;
    }
    // A power of two, so the tap values used here plus any multiple of the step are exact in a
    // float and a sum brings no rounding error of its own.
    static constexpr float STEP = 1.0f / 1024;
    // Declared before the node that points at it, so it is constructed first and destroyed last.
    engine::AudioOutport outport;
    SelectableAudioSourceNode node;
};

// Sample (frame, channel) of a buffer whatever its form.
float at(const engine::AudioBuffer& buffer, uint32_t frame, uint32_t channel)
{
    // In compressed form the first samples stand for all frames, so the frame number is ignored.
    // Otherwise frame 9, channel 1 of a stereo buffer is sample 9 x 2 + 1 = 19.
    return buffer.isCompressed() ? buffer.samples()[channel]
                                 : buffer.samples()[std::size_t(frame) * buffer.frameStride() + channel];
}

// Sets the block length and leaves the other fields as value initialisation made them. Tests whose
// nodes depend on the chunk count or the sample rate must fill those in themselves, as SendRig
// does.
engine::Context contextOf(uint32_t frames)
{
    engine::Context context{};
    context.chunkLength = frames;
    return context;
}

// Each row builds its own taps and destination, asks which source could stand in for the whole
// output, runs one block and then compares both the samples and the form of the result.
TEST(AudioDestinationNodeTest, SumsActiveSourcesAndFoldsToMono)
{
    engine::test::TestEngine engine(48000, FRAMES);
    const float s = Tap::STEP;
    // Each source: channels, values, constant, active. Expected: per output
    // channel at frames 0 and 9, and whether the result is compressed.
    struct Source {
        uint32_t channels;
        std::vector<float> values;
        bool constant;
        bool active;
    };
    // sole: the source whose buffer the block only copies (its index), else -1.
    struct Row {
        const char* name;
        uint32_t channels;
        std::vector<Source> sources;
        // Folding to mono averages the two sides: 0.25 and 0.75 give 0.5. With a mono source at
        // 0.125 beside it the sum is 0.625. A mono source feeding a stereo output lands on both
        // sides at full level.
        std::vector<float> frame0;
        // Counts the ramps that were added. Averaging two sides that rise together still leaves
        // one ramp, 9 steps at frame 9; two ramped sources give 18 steps; a constant source adds
        // none.
        std::vector<float> frame9;
        // True in the rows where nothing contributes and in the one where a single constant source
        // is copied. Adding a constant to a ramp needs full frames.
        bool compressed;
        // In these rows a sole source also has to match the output's width: one stereo source into
        // mono, or one mono source into stereo, gives -1. Inactive sources are not counted, so the
        // row with an inactive first source names index 1.
        int sole;
    } rows[] = {
        {"no sources", 2, {}, {0, 0}, {0, 0}, true, -1},
        {"mono from stereo", 1, {{2, {0.25f, 0.75f}, false, true}}, {0.5f}, {0.5f + 9 * s}, false, -1},
        {"mono and stereo into mono", 1, {{1, {0.125f}, false, true}, {2, {0.25f, 0.75f}, false, true}},
         {0.625f}, {0.625f + 18 * s}, false, -1},
        {"constant into mono repeats", 1, {{1, {0.5f}, true, true}, {1, {0.25f}, false, true}}, {0.75f},
         {0.75f + 9 * s}, false, -1},
        {"constant stereo copied as it is", 2, {{2, {0.5f, -0.5f}, true, true}}, {0.5f, -0.5f}, {0.5f, -0.5f}, true,
         0},
        {"inactive skipped", 2, {{2, {0.5f, 0.5f}, false, false}, {2, {0.25f, 0.125f}, false, true}},
         {0.25f, 0.125f}, {0.25f + 9 * s, 0.125f + 9 * s}, false, 1},
        {"all inactive", 2, {{2, {0.5f, 0.5f}, false, false}}, {0, 0}, {0, 0}, true, -1},
        {"mono source on both sides", 2, {{1, {0.5f}, false, true}}, {0.5f, 0.5f}, {0.5f + 9 * s, 0.5f + 9 * s},
         false, -1},
        {"second source adds", 2, {{2, {0.25f, 0.5f}, false, true}, {1, {0.125f}, true, true}},
         {0.375f, 0.625f}, {0.375f + 9 * s, 0.625f + 9 * s}, false, -1},
        {"two stereo sources add", 2, {{2, {0.25f, 0.5f}, false, true}, {2, {0.125f, 0.25f}, false, true}},
         {0.375f, 0.75f}, {0.375f + 18 * s, 0.75f + 18 * s}, false, -1},
    };
    for (const Row& row : rows) {
        // Holding the taps by pointer keeps their addresses fixed while the vector grows, since
        // the destination remembers the node inside each one. Declaring the vector before the
        // destination also makes the taps outlive it.
        std::vector<std::unique_ptr<Tap>> taps;
        AudioDestinationNode destination(nullptr, row.channels);
        for (const Source& source : row.sources) {
            taps.push_back(std::make_unique<Tap>(source.channels, source.values, source.constant, source.active));
            insert(destination, int32_t(taps.size()), taps.back()->node);
        }
        // Run after the inserts and before the first call, because processFunc is what the block
        // below goes through.
        destination.updateProcessFunc();
        // Even the row without sources must have work to do, since the output still has to be
        // turned into silence.
        ASSERT_FALSE(destination.processFunc.isEmpty()) << row.name;
        const engine::Context context = contextOf(FRAMES);
        // Asked before the block runs: the answer comes from the sources and the block length, not
        // from what the output happens to hold.
        const engine::AudioBuffer* sole = destination.soleContribution(&context);
        EXPECT_EQ(sole, row.sole < 0 ? nullptr : taps[std::size_t(row.sole)]->outport.getBuffer()) << row.name;
        // The silent rows expect a compressed result, so marking the output as full frames makes a
        // block that returned without writing anything fail.
        destination.getOutputBuffer().layout = row.channels; // stale content from an earlier block
        destination.processFunc.call(&context);
        const engine::AudioBuffer& out = destination.getOutputBuffer();
        EXPECT_EQ(out.isCompressed(), row.compressed) << row.name;
        if (sole != nullptr) {
            // The block did nothing but copy it: a reader of the sole buffer reads the same bits.
            EXPECT_EQ(out.layout, sole->layout) << row.name;
            // Compares only the bytes that carry meaning: 32 in compressed form, else 64 frames x
            // 2 channels x 4 bytes = 512 for the stereo rows.
            const std::size_t bytes = (sole->isCompressed() ? 32 : FRAMES * row.channels * sizeof(float));
            EXPECT_EQ(std::memcmp(out.samples(), sole->samples(), bytes), 0) << row.name;
        }
        for (uint32_t c = 0; c < row.channels; ++c) {
            EXPECT_NEAR(at(out, 0, c), row.frame0[c], 1e-6) << row.name << " channel " << c;
            // Frame 9 lies beyond the first eight floats for both widths, at sample 9 in mono and
            // 18 in stereo, so it checks more than the start of the buffer.
            EXPECT_NEAR(at(out, 9, c), row.frame9[c], 1e-6) << row.name << " channel " << c;
        }
    }
}

// Where a block would do more than copy one source, an owner must run it: a
// meter reads the output, and a block longer than the output is cut to it.
TEST(AudioDestinationNodeTest, AMeterOrABlockPastTheOutputLeavesNoSoleContribution)
{
    engine::test::TestEngine engine(48000, FRAMES);
    // Comes before TamsoCoreModule::instance is read, here and in the other tests that take
    // classes from the module.
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    uint32_t nextId = 1;
    base::core::SmartPtr<modrix::core::ModelObject> model =
        test::makeWithRequiredTargets(m.channelAudioDestinationClass.get(), nextId);
    base::core::SmartPtr<modrix::core::ModelObject> meterModel =
        test::makeWithRequiredTargets(m.vuMeterAtomClass.get(), nextId);
    auto* object = static_cast<ChannelAudioDestination*>(model.get());
    object->setAudioBusType(AudioBusType::stereo);
    Tap tap(2, {0.25f, 0.5f});
    {
        // The scope destroys this destination before the same tap joins the metered one.
        AudioDestinationNode plain(nullptr, 2);
        insert(plain, 0, tap.node);
        // One frame more than the largest internal block, the smallest length at which the output
        // can no longer hold the whole block.
        const engine::Context longBlock = contextOf(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE + 1);
        EXPECT_EQ(plain.soleContribution(&longBlock), nullptr);
        const engine::Context block = contextOf(FRAMES);
        // The same destination and source give the tap's buffer for a normal block, so the null
        // above comes from the length alone.
        EXPECT_EQ(plain.soleContribution(&block), tap.outport.getBuffer());
    }
    // The meter goes into the model before createNode, because the node is expected to have its
    // meter as soon as it exists.
    test::putAsRead(static_cast<EngineObject*>(object), "vu_meter", meterModel.get());
    auto* metered = object->createNode<AudioDestinationNode>();
    ASSERT_NE(metered, nullptr);
    ASSERT_NE(metered->getMeter(), nullptr);
    insert(*metered, 0, tap.node);
    const engine::Context block = contextOf(FRAMES);
    // The tap and block length are the ones that gave a sole contribution without a meter, which
    // leaves the meter as the difference.
    EXPECT_EQ(metered->soleContribution(&block), nullptr);
    // takeNode hands the node over, so the caller has to delete it; the model object itself is
    // released by its smart pointer.
    delete object->takeNode();
}

// Zero channels stands for a bus type without a layout. There must be no outport and no process
// function, and the closing deactivate, on a node that was never activated, has to cope with the
// missing buffer.
TEST(AudioDestinationNodeTest, AnUnsupportedBusHasNoBufferAndNoWork)
{
    AudioDestinationNode destination(nullptr, 0);
    destination.updateProcessFunc();
    EXPECT_EQ(destination.getAudioOutport(), nullptr);
    EXPECT_TRUE(destination.processFunc.isEmpty());
    destination.deactivate();
}

// A destination that counts the wake-up notices it sends up.
class CountingDestination : public AudioDestinationNode {
public:
    CountingDestination() : AudioDestinationNode(nullptr, 2) {}
    // Replaces the base behaviour instead of extending it: a notice is counted here and goes no
    // further, so the test needs no parent.
    void forwardToParent() override { ++notices; }
    int notices = 0;
};

// The count goes to 1 when the list stops being empty and stays there for the second source. The
// rest of the test checks which entry a remove takes and that clearing leaves nothing.
TEST(AudioDestinationNodeTest, OnlyTheFirstSourceWakesTheParentChain)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Tap a(2, {0, 0}), b(2, {0, 0});
    CountingDestination destination;
    insert(destination, 0, a.node);
    EXPECT_EQ(destination.notices, 1);
    insert(destination, 1, b.node);
    EXPECT_EQ(destination.notices, 1);
    // With a gone, b moves from index 1 to index 0.
    remove(destination, 0, a.node);
    ASSERT_EQ(destination.getSourceCount(), 1u);
    EXPECT_EQ(destination.getSource(0), &b.node);
    // A remove whose index names another entry takes the named node.
    insert(destination, 0, a.node);
    // The list is now a, b. Index 0 names a but the pointer names b, and the pointer decides, so a
    // is what remains.
    remove(destination, 0, b.node);
    ASSERT_EQ(destination.getSourceCount(), 1u);
    EXPECT_EQ(destination.getSource(0), &a.node);
    send(destination, DestinationIoBusNode::CLEAR_SOURCES_MESSAGE);
    EXPECT_EQ(destination.getSourceCount(), 0u);
}

// All positions and numbers are plain integers in the order frame, type, channel, key, so swapped
// arguments compile without complaint. Nothing is range-checked, which lets tests build events
// with channels or keys outside the MIDI range.
engine::NoteEvent note(int32_t frame, int32_t type, int32_t channel, int32_t key, float velocity = 1)
{
    engine::NoteEvent event{};
    // Event times are in the engine's own unit, not in frames, so expected times must go through
    // the same conversion.
    event.time = engine::frameToTime(frame);
    event.type = type;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

// A note tap with events of its own.
struct NoteTap {
    NoteTap() : outport(engine::port_type::kNoteEvents, 8), node(nullptr) { node.setSourceOutport(&outport); }
    // Replaces the tap's events. They stay in the buffer from block to block, so a test that does
    // not want the same notes merged again has to set an empty list before the next run. Nothing
    // is sorted here: callers list events in time order.
    void set(const std::vector<engine::NoteEvent>& events)
    {
        outport.getBuffer()->clear();
        for (const engine::NoteEvent& event : events) {
            outport.getBuffer()->append(event);
        }
    }
    engine::EventOutport outport;
    SelectableNoteSourceNode node;
};

// Runs one block and returns copies of the output events, so a result stays readable after later
// blocks have reused the buffer.
std::vector<engine::NoteEvent> run(NoteDestinationNode& destination)
{
    // Repeated for each block because the sources may have changed since the last one, and with
    // them the work the destination has to do.
    destination.updateProcessFunc();
    const engine::Context context = contextOf(FRAMES);
    destination.processFunc.call(&context);
    const auto& out = *static_cast<engine::EventOutport*>(destination.getOutport(0))->getBuffer();
    std::vector<engine::NoteEvent> events;
    for (uint32_t i = 0; i < out.count; ++i) {
        events.push_back(out.event<engine::NoteEvent>(i));
    }
    return events;
}

// A destination cannot tell which source a held key came from once notes are merged, so it
// releases by count: the held keys get their note-offs in the first block that runs with fewer
// than two sources.
TEST(NoteDestinationNodeTest, ReleasesHeldKeysOnceFewerThanTwoSourcesRemain)
{
    NoteTap a, b, c;
    NoteDestinationNode destination(nullptr);
    insert(destination, 0, a.node);
    a.set({note(3, engine::NoteEvent::noteOn, 0, 64), note(3, engine::NoteEvent::noteOn, 0, 60)});
    // This block is what makes the destination remember keys 64 and 60 as held. They are sent in
    // descending order so that the ascending release below proves an ordering.
    ASSERT_EQ(run(destination).size(), 2u);
    // The tap is inserted again further down; without this its two old notes would be merged and
    // held a second time there, and the final release would contain them.
    a.set({});
    remove(destination, 0, a.node);
    const std::vector<engine::NoteEvent> released = run(destination);
    ASSERT_EQ(released.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(released[i].time, 0);
        EXPECT_EQ(released[i].type, engine::NoteEvent::noteOff);
        EXPECT_FLOAT_EQ(released[i].velocity, 0.5f);
        EXPECT_EQ(released[i].key, i == 0 ? 60 : 64) << "keys ascending";
    }
    // The release also clears the record of held keys, so a further block has nothing left to
    // send.
    EXPECT_TRUE(run(destination).empty()) << "released once";

    // Three sources: removing one keeps the held notes until fewer than two remain.
    insert(destination, 0, a.node);
    insert(destination, 1, b.node);
    insert(destination, 2, c.node);
    b.set({note(0, engine::NoteEvent::noteOn, 1, 70)});
    // The result does not matter; the block has to run so that key 70 on channel 1 becomes held.
    run(destination);
    b.set({});
    // Two sources, a and c, are left, so the release is put off and only marked as pending.
    remove(destination, 1, b.node);
    EXPECT_TRUE(run(destination).empty());
    EXPECT_TRUE(destination.isFlushPending());
    // This note is given to c just before c is removed, so it must not reach the output; the
    // single event checked below is the release of key 70.
    c.set({note(2, engine::NoteEvent::noteOn, 0, 10)});
    // After b left, c moved down to index 1. Removing it leaves one source, which is below two and
    // lets the pending release go out.
    remove(destination, 1, c.node);
    const std::vector<engine::NoteEvent> later = run(destination);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].channel, 1);
    EXPECT_EQ(later[0].key, 70);
}

// Traced by frame: b at 5 gives key 3, a at 10 gives key 1, both have one at 20 where the earlier
// source wins, giving keys 2 and 4, and b ends at 30 with key 300.
TEST(NoteDestinationNodeTest, MergesSourcesInTimeOrderKeepingSourceOrderOnTies)
{
    NoteTap a, b;
    NoteDestinationNode destination(nullptr);
    insert(destination, 0, a.node);
    insert(destination, 1, b.node);
    a.set({note(10, engine::NoteEvent::noteOn, 0, 1), note(20, engine::NoteEvent::noteOn, 0, 2)});
    b.set({note(5, engine::NoteEvent::noteOn, 0, 3), note(20, engine::NoteEvent::noteOn, 0, 4),
           // Outside data may carry anything: merged, never tracked.
           note(30, engine::NoteEvent::noteOn, 99, 300)});
    const std::vector<engine::NoteEvent> merged = run(destination);
    ASSERT_EQ(merged.size(), 5u);
    const int32_t keys[] = {3, 1, 2, 4, 300};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(merged[i].key, keys[i]) << i;
    }
}

// Bit n of the mask stands for MIDI channel n. Connecting, moving and disconnecting a source are
// checked one after the other, with the mask cleared in between so that each check sees one step.
TEST(EngineDeviceMidiNoteDestinationNodeTest, MarksTheChannelsWhoseRoutingChanged)
{
    // (channel when connected, channel it moves to, mask after the move)
    struct Row {
        // A value of -1 means the source covers all sixteen channels, so connecting it marks
        // 0xffff.
        int32_t before;
        int32_t after;
        uint32_t connectMask;
        // A move marks the old and the new channel: 3 to 5 gives 8 + 32 = 40. Moving to the same
        // channel marks none, a move from or to -1 marks all sixteen, and 20 is no MIDI channel,
        // so 9 to 20 marks just bit 9.
        uint32_t moveMask;
    } rows[] = {
        {3, 5, 1u << 3, (1u << 3) | (1u << 5)},
        {-1, 5, 0xffff, 0xffff},
        {5, -1, 1u << 5, 0xffff},
        {7, 7, 1u << 7, 0},
        {9, 20, 1u << 9, 1u << 9},
    };
    for (const Row& row : rows) {
        NoteTap tap;
        // Written to the field before the insert, so the connection sees the starting channel and
        // no channel message has to be sent.
        tap.node.midiChannel = row.before;
        EngineDeviceMidiNoteDestinationNode destination(nullptr);
        insert(destination, 0, tap.node);
        EXPECT_EQ(destination.channelDirtyMask, row.connectMask) << row.before;
        EXPECT_EQ(tap.node.connectedDestination, &destination);
        destination.channelDirtyMask = 0;
        // The message goes to the source, yet the mask that changes belongs to the destination:
        // the source reaches it through connectedDestination, which the insert set and the remove
        // clears.
        send(tap.node, SelectableNoteSourceNode::MIDI_CHANNEL_MESSAGE, Message().i(row.after));
        EXPECT_EQ(destination.channelDirtyMask, row.moveMask) << row.before << " to " << row.after;
        destination.channelDirtyMask = 0;
        remove(destination, 0, tap.node);
        EXPECT_EQ(tap.node.connectedDestination, nullptr);
        // Disconnecting marks what the source used last. The test for -1 comes first, so the shift
        // is never done with a negative count, and channel 20 marks nothing.
        EXPECT_EQ(destination.channelDirtyMask, row.after == -1 ? 0xffffu : row.after < 16 ? 1u << row.after : 0u);
    }
}

// A device whose inputs carry 0.1 x (channel + 1) on every frame.
class InputDevice : public engine::test::FakeDevice {
public:
    InputDevice() : FakeDevice(48000, FRAMES) { running = true; }
    // Entry k of channels names the hardware input that goes to buffer channel k. Inputs 0 and 1
    // give 0.1 and 0.2.
    void readInput(engine::AudioBuffer* buffer, const int32_t* channels, int32_t count, uint32_t frames,
                   uint32_t) override
    {
        buffer->layout = buffer->channelCount();
        for (uint32_t f = 0; f < frames; ++f) {
            for (int32_t k = 0; k < count; ++k) {
                // The channel number is not checked here: input 5 would come out as 0.6. The rows
                // with an invalid input expect 0.1, 0.2 or silence, so the node must have dropped
                // it before asking the device.
                buffer->samples()[f * buffer->channelCount() + k] = 0.1f * float(channels[k] + 1);
            }
        }
    }
};

// When one side of a stereo routing is invalid, the valid input is heard on both sides; when no
// valid input is left, the result is silence.
TEST(EngineHardwareAudioSourceNodeTest, ReadsTheValidChannelsOfItsRouting)
{
    // Inputs 0 and 1 exist (0.1 and 0.2); 0 means compressed silence.
    struct Row {
        const char* name;
        // The rows use 1 for stereo and 0 for mono. Each row also gets a fresh node, so no audio
        // is carried over from the row before.
        int32_t busType;
        std::vector<uint32_t> routing;
        bool running;
        float left;
        float right;
    } rows[] = {
        {"stereo", 1, {0, 1}, true, 0.1f, 0.2f},
        {"stereo past the inputs", 1, {2, 3}, true, 0, 0},
        {"stereo, second invalid", 1, {0, 5}, true, 0.1f, 0.1f},
        {"stereo, first invalid", 1, {7, 1}, true, 0.2f, 0.2f},
        {"mono", 0, {1}, true, 0.2f, 0.2f},
        {"mono invalid", 0, {4}, true, 0, 0},
        {"no routing", 1, {}, true, 0, 0},
        {"device stopped", 1, {0, 1}, false, 0, 0},
    };
    InputDevice device;
    const engine::Context context = contextOf(FRAMES);
    for (const Row& row : rows) {
        EngineHardwareAudioSourceNode source(nullptr);
        source.busType = row.busType;
        source.routingCount = uint32_t(row.routing.size());
        for (std::size_t i = 0; i < row.routing.size(); ++i) {
            source.routing[i] = row.routing[i];
        }
        // Kept apart from the count, so the test has to set both; in the row without routing both
        // say that there is none.
        source.hasRouting = !row.routing.empty();
        // The device is shared by the rows, so its state is set for each one.
        device.running = row.running;
        source.processFrom(&device, &context);
        const engine::AudioBuffer& out = *source.getAudioBuffer();
        // A left value of 0 doubles as the sign for silence, which must come in compressed form
        // and not as a full block of zeros.
        EXPECT_EQ(out.isCompressed(), row.left == 0) << row.name;
        EXPECT_FLOAT_EQ(at(out, 5, 0), row.left) << row.name;
        EXPECT_FLOAT_EQ(at(out, 5, 1), row.right) << row.name;
    }
}

// A good block is read first, so that the buffer holds audible input when the bus type turns
// invalid. A node that merely returned early would then offer the old block again.
TEST(EngineHardwareAudioSourceNodeTest, AnUnsupportedBusIsSilentNotAReplayedBlock)
{
    engine::test::AssertionRecorder assertions;
    InputDevice device;
    const engine::Context context = contextOf(FRAMES);
    EngineHardwareAudioSourceNode source(nullptr);
    source.routing[0] = 0;
    source.routing[1] = 1;
    source.routingCount = 2;
    source.hasRouting = true;
    source.processFrom(&device, &context);
    // Makes sure there is something to replay; without it the silence checked at the end would
    // prove little.
    ASSERT_FALSE(source.getAudioBuffer()->isCompressed());
    source.busType = -1;
    source.processFrom(&device, &context);
    EXPECT_TRUE(assertions.messages().empty()) << "the bus type is the document's: no stop";
    EXPECT_TRUE(source.getAudioBuffer()->isCompressed());
    EXPECT_FLOAT_EQ(at(*source.getAudioBuffer(), 3, 0), 0.0f);
}

// The tap repeats the same 64 values each block, and six blocks are strung together so that the
// delay can be read off as a shift of the whole signal.
TEST(SourceSelectorNodeTest, CompensationDelaysTheSelectedAudio)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Tap tap(2, {0.0f, 0.0f});
    for (uint32_t f = 0; f < FRAMES; ++f) {
        // Overwrites the tap's ramp with 1 to 64 on both sides. No sample is zero, so any zero
        // heard must come from the delay.
        tap.outport.getBuffer()->samples()[2 * f] = float(f + 1);
        tap.outport.getBuffer()->samples()[2 * f + 1] = float(f + 1);
    }
    // (delay, should compensate, delayed by)
    struct Row {
        // The signal is late only when the delay is positive and compensation is on; 0 and -5 both
        // act as no delay.
        int32_t delay;
        bool compensate;
        int32_t late;
    } rows[] = {{256, true, 256}, {256, false, 0}, {0, true, 0}, {-5, true, 0}};
    for (const Row& row : rows) {
        SourceSelectorNode selector(nullptr);
        // The source and delay settings are in place before activation and before the process
        // function is chosen.
        send(selector, SourceSelectorNode::SOURCE_MESSAGE, Message().p(&tap.node));
        send(selector, SourceSelectorNode::COMPENSATION_DELAY_MESSAGE, Message().i(row.delay));
        send(selector, SourceSelectorNode::SHOULD_COMPENSATE_MESSAGE, Message().b(row.compensate));
        selector.activate();
        selector.updateProcessFunc();
        EXPECT_TRUE(selector.isAudioSourceSelected());
        const engine::Context context = contextOf(FRAMES);
        // Blocks of 64 carry 1..64 each; the signal reaches the reader `late` frames later.
        std::vector<float> heard;
        // Six blocks are 384 frames. A delay of 256 takes up the first four, which leaves two full
        // blocks of signal to compare.
        for (int block = 0; block < 6; ++block) {
            selector.processFunc.call(&context);
            const engine::AudioBuffer* out =
                static_cast<engine::AudioOutport*>(selector.getOutport(SourceSelectorNode::AUDIO_OUTPORT))->resolveAudio();
            ASSERT_NE(out, nullptr);
            for (uint32_t f = 0; f < FRAMES; ++f) {
                heard.push_back(at(*out, f, 0));
            }
        }
        for (int32_t i = 0; i < int32_t(heard.size()); ++i) {
            // With a delay of 256, frame 255 is 0, frame 256 is 1, frame 319 is 64 and frame 320
            // is 1 again. Frames before the delay are caught first, so the remainder is never
            // taken of a negative number.
            const float expected = i < row.late ? 0.0f : float((i - row.late) % int32_t(FRAMES) + 1);
            ASSERT_FLOAT_EQ(heard[std::size_t(i)], expected) << row.delay << " frame " << i;
        }
        // Without a delay the selector points straight at the source's outport and copies nothing;
        // with one it must offer a different outport.
        EXPECT_EQ(selector.getAudioTarget() == tap.node.getAudioOutport(), row.late == 0) << row.delay;
    }
}

// Silence is checked by identity: the reader gets the shared zero outport's buffer, not a cleared
// one of the selector's own.
TEST(SourceSelectorNodeTest, WithoutASourceOffersSilenceAndNoNotes)
{
    engine::test::TestEngine engine(48000, FRAMES);
    SourceSelectorNode selector(nullptr);
    selector.updateProcessFunc();
    const engine::Context context = contextOf(FRAMES);
    selector.processFunc.call(&context);
    EXPECT_EQ(static_cast<engine::AudioOutport*>(selector.getOutport(0))->resolveAudio(),
              engine::AudioOutport::getZeroOutport(2)->getBuffer());
    EXPECT_EQ(static_cast<engine::EventOutport*>(selector.getOutport(1))->getBuffer()->count, 0);
    NoteTap notes;
    send(selector, SourceSelectorNode::SOURCE_MESSAGE, Message().p(&notes.node));
    EXPECT_TRUE(selector.isNoteSourceSelected());
    // With no delay set, the notes come from the source's own outport, again without a copy.
    EXPECT_EQ(selector.getDelayedNotes(), &notes.outport);
    // A null pointer in the source message is the way to deselect.
    send(selector, SourceSelectorNode::SOURCE_MESSAGE, Message().p(nullptr));
    EXPECT_EQ(selector.getSelectedSource(), nullptr);
}

// The list holds mixers whose mute silences this source, and a single muted one is enough: with an
// open and a muted mixer listed the source is silent, and with the open one alone it is heard.
TEST(SendAudioSourceNodeTest, IsSilentWhileAListedMixerIsMuted)
{
    engine::test::TestEngine engine(48000, FRAMES);
    MixerModuleNode::Setup muted;
    muted.muteValue = true;
    MixerModuleNode mutedMixer(nullptr, muted);
    mutedMixer.build();
    MixerModuleNode openMixer(nullptr, MixerModuleNode::Setup());
    openMixer.build();
    Tap tap(2, {0.5f, 0.5f});
    SendAudioSourceNode source(nullptr);
    source.setPulledOutport(&tap.outport);
    // The pulled buffer is passed on as it is while nothing mutes the source, so readers share it
    // and must not write to it.
    EXPECT_EQ(source.getAudioBuffer(), tap.outport.getBuffer());

    source.addChildNode(0, &openMixer, 0);
    source.addChildNode(0, &mutedMixer, 1);
    EXPECT_TRUE(source.isMutedByList());
    // The silence comes from another buffer; the tap's samples are left alone, as the check after
    // the removal shows by finding the same buffer again.
    EXPECT_TRUE(source.getAudioBuffer()->isCompressed());
    EXPECT_FLOAT_EQ(source.getAudioBuffer()->samples()[0], 0.0f);
    EXPECT_EQ(source.getAudioOutport(), &tap.outport) << "the outport stays unmuted";

    source.removeChildNode(0, &mutedMixer, 1);
    EXPECT_EQ(source.getMuteListSize(), 1u);
    EXPECT_EQ(source.getAudioBuffer(), tap.outport.getBuffer());
    source.clearChildNodes(0);
    EXPECT_EQ(source.getMuteListSize(), 0u);
}

// A mixer with one send at level 0.5, fed a constant of 0.1 x (block + 1).
struct SendRig {
    // The input is connected before the mixer is activated, and the send joins last, when both
    // nodes have been built. The context here carries sample rate values too, which contextOf
    // leaves out.
    SendRig() : input(FRAMES, 2), mixer(nullptr, MixerModuleNode::Setup()), send(nullptr, 0.5)
    {
        mixer.build();
        send.build();
        mixer.connectInport(0, &input);
        mixer.activate();
        mixer.setSignalPresent(true);
        mixer.addChildNode(MixerModuleNode::SENDS_KIND, &send, 0);
        // Adding the send may already have activated it; the check avoids doing that twice.
        if (!send.active) {
            send.activate();
        }
        context.chunkLength = FRAMES;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
    }
    // Members are destroyed in reverse order, so the send goes before the mixer. Taking it off the
    // list first keeps the mixer from holding a pointer to a destroyed node.
    ~SendRig() { mixer.removeChildNode(MixerModuleNode::SENDS_KIND, &send, 0); }
    // One block; the send's output and the mixer's post-fader signal, frame 0, left.
    std::pair<float, float> block()
    {
        // Counts up before the input is made, so the first block carries 0.1 and the second 0.2.
        // Successive blocks differ, which is how the tests tell this block's signal from the one
        // before.
        ++context.chunkCount;
        engine::AudioBuffer& in = *input.getBuffer();
        in.setSilent();
        // Adds to the eight floats of the compressed form, which is why the buffer is silenced
        // first: otherwise the constants of earlier blocks would pile up.
        in.add(0.1f * float(context.chunkCount), 8);
        // Only the mixer is called; the send does its work as part of the mixer's block.
        mixer.processFunc.call(&context);
        const engine::AudioBuffer* out = send.getOutputSource()->getAudioBuffer();
        // A missing buffer is reported as -1, which cannot be mistaken for a result, since the
        // levels here are never negative.
        return {out != nullptr ? at(*out, 0, 0) : -1.0f, at(*mixer.getGainStage()->output.getBuffer(), 0, 0)};
    }
    // As the first member it is constructed before the outport and the nodes and destroyed after
    // them, whatever the order in the constructor's list.
    engine::test::TestEngine engine{48000, FRAMES};
    engine::AudioOutport input;
    MixerModuleNode mixer;
    SendModuleNode send;
    engine::Context context{};
};

TEST(SendModuleNodeTest, CarriesTheLevelledPostFaderSignalOrThePreviousBlock)
{
    SendRig rig;
    ASSERT_FALSE(rig.send.processFunc.isEmpty());
    for (int b = 0; b < 3; ++b) {
        const auto [sent, post] = rig.block();
        // Measured against the mixer's own post-fader level instead of a fixed number, so the
        // check holds whatever gain the mixer applies.
        EXPECT_NEAR(sent, 0.5f * post, 1e-6) << b;
        // Guards the line above, which would also pass if both signals were zero.
        EXPECT_GT(post, 0.0f);
    }
    // Delayed: from the next block the send hears the mixer's copy of the block before.
    send(rig.send, SendModuleNode::DELAYED_MESSAGE, Message().b(true));
    // The fourth block, with input 0.4. Its send is not checked, just its post-fader level kept,
    // because the delayed signal is promised from the next block on.
    float previous = rig.block().second;
    for (int b = 0; b < 3; ++b) {
        const auto [sent, post] = rig.block();
        // The fifth block has input 0.5, but the send must carry half of the post-fader level that
        // input 0.4 produced. Each round then hands its own level to the next.
        EXPECT_NEAR(sent, 0.5f * previous, 1e-6) << b;
        previous = post;
    }
    // Back to direct at once.
    send(rig.send, SendModuleNode::DELAYED_MESSAGE, Message().b(false));
    const auto [sent, post] = rig.block();
    EXPECT_NEAR(sent, 0.5f * post, 1e-6);
}

// A mixer without sends skips its delayed copies; a delayed send added later
// still hears, in its first block, the block before it came.
TEST(SendModuleNodeTest, ADelayedSendAddedLaterHearsTheBlockBeforeIt)
{
    SendRig rig;
    send(rig.send, SendModuleNode::DELAYED_MESSAGE, Message().b(true));
    rig.block();
    rig.mixer.removeChildNode(MixerModuleNode::SENDS_KIND, &rig.send, 0);
    // These blocks run with no send on the list, the state in which the mixer leaves out its
    // delayed copies.
    for (int b = 0; b < 3; ++b) {
        rig.block();
    }
    // The last block without a send. The first block after the send returns must carry half of
    // this level, and not that of an older copy.
    float previous = rig.block().second;
    rig.mixer.addChildNode(MixerModuleNode::SENDS_KIND, &rig.send, 0);
    // No activate call is made here, so the send has to be active from being added alone.
    ASSERT_TRUE(rig.send.active);
    for (int b = 0; b < 3; ++b) {
        const auto [sent, post] = rig.block();
        EXPECT_NEAR(sent, 0.5f * previous, 1e-6) << b;
        previous = post;
    }
}

// Switching a send off removes its process function at once. Muting by solo keeps it running until
// the fade has ended and the send empties the function by itself.
TEST(SendModuleNodeTest, AnInactiveSendIsSkippedAndOneMutedBySoloFadesThenIdles)
{
    SendRig rig;
    rig.block();
    send(rig.send, SendModuleNode::ACTIVE_MESSAGE, Message().b(false));
    EXPECT_TRUE(rig.send.processFunc.isEmpty());
    send(rig.send, SendModuleNode::ACTIVE_MESSAGE, Message().b(true));
    EXPECT_FALSE(rig.send.processFunc.isEmpty());
    rig.block();

    send(rig.send, SendModuleNode::MUTED_BY_SOLO_MESSAGE, Message().b(true));
    ASSERT_FALSE(rig.send.processFunc.isEmpty()) << "it fades out first";
    int blocks = 0;
    // The limit turns a fade that never ends into a failed check below instead of an endless loop.
    while (!rig.send.processFunc.isEmpty() && blocks < 1000) {
        rig.block();
        ++blocks;
    }
    EXPECT_TRUE(rig.send.processFunc.isEmpty());
    EXPECT_GT(blocks, 0);
    const engine::AudioBuffer* out = rig.send.getOutputSource()->getAudioBuffer();
    ASSERT_NE(out, nullptr);
    // An idle send no longer writes its output, so what it leaves behind has to be silence and not
    // the last block of the fade.
    EXPECT_TRUE(out->isCompressed());
    EXPECT_FLOAT_EQ(out->samples()[0], 0.0f);
    send(rig.send, SendModuleNode::MUTED_BY_SOLO_MESSAGE, Message().b(false));
    EXPECT_FALSE(rig.send.processFunc.isEmpty());
}

// The router made from its model, as the document node makes it, with a cue
// of left 1.0 and right 0.0 routed to its destination (steady, then a
// compressed constant); a destination that lists the router's send source
// hears what the router outputs. Mono preview takes effect in the chunk after
// its message.
TEST(MonitoringRouterNodeTest, FoldsToMonoForPreview)
{
    engine::test::TestEngine engine(48000, FRAMES);
    test::engineModel();
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    const engine::Context context = contextOf(FRAMES);
    {
        // A router made without a model has no destination to read, and its output must still be
        // valid silence.
        MonitoringRouterNode silent(nullptr);
        silent.updateProcessFunc();
        silent.processFunc.call(&context);
        EXPECT_TRUE(silent.getOutput().getBuffer()->isCompressed()) << "nothing routed: silence";
    }
    for (const bool constant : {false, true}) {
        SCOPED_TRACE(constant ? "constant cue" : "steady cue");
        uint32_t nextId = 1;
        base::core::SmartPtr<modrix::core::ModelObject> model =
            test::makeWithRequiredTargets(TamsoCoreModule::instance->monitoringRouterClass.get(), nextId);
        auto* routerModel = static_cast<MonitoringRouter*>(model.get());
        // The bus type is set on the model before createNode, so that the destination node is made
        // for two channels.
        routerModel->getDestination()->setAudioBusType(AudioBusType::stereo);
        auto* router = routerModel->createNode<MonitoringRouterNode>();
        ASSERT_NE(router, nullptr);
        ASSERT_NE(router->getDestination(), nullptr);
        ASSERT_NE(router->getOutputSource(), nullptr);
        Tap cue(2, {1.0f, 0.0f}, constant);
        insert(*router->getDestination(), 0, cue.node);
        router->activate();
        router->updateProcessFunc();
        AudioDestinationNode listener(nullptr, 2);
        insert(listener, 0, *router->getOutputSource());
        listener.updateProcessFunc();

        const float s = constant ? 0.0f : Tap::STEP;
        // Both settings run on the same router, so the second pass also shows that the fold can be
        // switched on while it is in use.
        for (const bool mono : {false, true}) {
            send(*router, MonitoringRouterNode::MONO_PREVIEW_MESSAGE, Message().b(mono));
            router->processFunc.call(&context);
            // Runs after the router, because it reads what the router has written in this block.
            listener.processFunc.call(&context);
            const engine::AudioBuffer& out = *router->getOutput().getBuffer();
            EXPECT_EQ(out.isCompressed(), constant);
            const engine::AudioBuffer& relayed = listener.getOutputBuffer();
            for (const engine::AudioBuffer* heard : {&out, &relayed}) {
                for (const uint32_t f : {0u, 9u, FRAMES - 1}) {
                    // The fold averages the sides: 1.0 and 0.0 give 0.5 on both. Both sides rise
                    // by the same step, so the average keeps the full ramp and frame 9 holds 0.5 +
                    // 9/1024.
                    const float left = (mono ? 0.5f : 1.0f) + float(f) * s;
                    const float right = (mono ? 0.5f : 0.0f) + float(f) * s;
                    EXPECT_FLOAT_EQ(at(*heard, f, 0), left) << "mono " << mono << " frame " << f;
                    EXPECT_FLOAT_EQ(at(*heard, f, 1), right) << "mono " << mono << " frame " << f;
                }
            }
        }
        delete routerModel->takeNode();
    }
}

// --- routing components of devices ---------------------------------------------

// A routing component of `c` with its selector or pulled source, and its node.
template <class Node>
struct ComponentRig {
    // Takes a plain function pointer, so a test can name its class with a lambda that captures
    // nothing. The module is read only after engineModel has run.
    explicit ComponentRig(modrix::core::ClassDefinition* (*classOf)(TamsoCoreModule&))
    {
        test::engineModel();
        uint32_t nextId = 1;
        model = test::makeWithRequiredTargets(classOf(*TamsoCoreModule::instance), nextId);
        node = static_cast<EngineObject*>(model.get())->createNode<Node>();
        node->activate();
        node->updateProcessFunc();
    }
    // The node is taken from the model and deleted while the model still exists, since the members
    // are released after this body.
    ~ComponentRig() { delete static_cast<EngineObject*>(model.get())->takeNode(); }
    void run()
    {
        const engine::Context context = contextOf(FRAMES);
        node->processFunc.call(&context);
    }
    // Compiled only for the rigs that call it, as with any member of a class template. That lets
    // the same rig hold the output components, whose tests use getPulledSource instead.
    SourceSelectorNode& selector() { return *node->getSelector(); }

    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    base::core::SmartPtr<modrix::core::ModelObject> model;
    Node* node = nullptr;
};

// The order of preference is the selected source, then the connected fallback, then the shared
// zero outport. The delay takes the source's place only when it is above zero and compensation is
// on.
TEST(RoutingComponentNodeTest, AnAudioSourceComponentHearsTheSelectionElseItsFallbackElseSilence)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Tap source(2, {0.5f, 0.5f});
    engine::AudioOutport fallback(FRAMES, 2);
    // (selected, compensation delay, should compensate, fallback connected, what the output reads)
    enum Heard { SOURCE, DELAY, FALLBACK, SILENCE };
    struct Row {
        const char* name;
        bool selected;
        int32_t delay;
        bool compensate;
        bool withFallback;
        Heard heard;
    } rows[] = {
        {"nothing", false, 0, true, false, SILENCE},
        {"fallback", false, 0, true, true, FALLBACK},
        {"selection over fallback", true, 0, true, true, SOURCE},
        {"delay 0 is the source undelayed", true, 0, true, false, SOURCE},
        {"compensated", true, 128, true, false, DELAY},
        {"compensation off", true, 128, false, false, SOURCE},
    };
    for (const Row& row : rows) {
        // A new rig for each row, so no selection, delay or fallback carries over; the source and
        // the fallback outport are shared and outlive them all.
        ComponentRig<SidechainAudioSourceRoutingComponentNode> rig(
            [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.audioSidechainRoutingComponentClass.get(); });
        send(rig.selector(), SourceSelectorNode::COMPENSATION_DELAY_MESSAGE, Message().i(row.delay));
        send(rig.selector(), SourceSelectorNode::SHOULD_COMPENSATE_MESSAGE, Message().b(row.compensate));
        if (row.selected) {
            send(rig.selector(), SourceSelectorNode::SOURCE_MESSAGE, Message().p(&source.node));
        }
        if (row.withFallback) {
            rig.node->connectInport(0, &fallback);
        }
        rig.selector().activate();
        rig.selector().updateProcessFunc();
        rig.run();
        // Indexed by Heard, so the entries must stay in the order of that enum. The selector's
        // delay is looked up in each row, also where its length is 0.
        const engine::Outport* expected[] = {&source.outport, rig.selector().getAudioDelay()->getOutport(0), &fallback,
                                             engine::AudioOutport::getZeroOutport(2)};
        // Both sides are followed to their final outport, so the check does not depend on how many
        // outports forward to each other on the way.
        EXPECT_EQ(rig.node->getOutport(0)->getFinalOutport(), expected[row.heard]->getFinalOutport()) << row.name;
    }
}

// A block runs with the source first, so the silence afterwards shows that the earlier link is
// dropped. No fallback is connected here.
TEST(RoutingComponentNodeTest, AnAudioInputFallsSilentOnceItsSourceIsRemoved)
{
    engine::test::TestEngine engine(48000, FRAMES);
    Tap source(2, {0.5f, 0.5f});
    ComponentRig<AudioInputSourceRoutingComponentNode> rig(
        [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.audioInRoutingComponentClass.get(); });
    send(rig.selector(), SourceSelectorNode::SOURCE_MESSAGE, Message().p(&source.node));
    rig.run();
    EXPECT_EQ(rig.node->getOutport(0)->resolveBuffer(), source.outport.getBuffer());
    send(rig.selector(), SourceSelectorNode::SOURCE_MESSAGE, Message().p(nullptr));
    rig.run();
    EXPECT_EQ(rig.node->getOutport(0)->getFinalOutport(), engine::AudioOutport::getZeroOutport(2));
}

// Setting true twice must post two messages: the model does not hold back a value that has not
// changed.
TEST(RoutingComponentNodeTest, HasSourceReachesTheNodeOnEveryCall)
{
    ComponentRig<AudioInputSourceRoutingComponentNode> rig(
        [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.audioInRoutingComponentClass.get(); });
    auto* model = static_cast<SourceRoutingComponent*>(rig.model.get());
    EXPECT_FALSE(rig.node->hasSource());
    for (bool value : {true, true, false}) {
        rig.manager.records.clear();
        model->setHasSource(value);
        ASSERT_EQ(rig.manager.messages().size(), 1u) << value;
        const test::NodeRecord record = rig.manager.messages()[0];
        EXPECT_EQ(record.kindOrMessageId, SourceRoutingComponentNode::HAS_SOURCE_MESSAGE);
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].integer, value ? 1 : 0);
        // The recording manager only stores the message, so the test hands it to the node itself.
        send(*rig.node, record.kindOrMessageId, Message().b(record.arguments[0].integer != 0));
        EXPECT_EQ(rig.node->hasSource(), value);
        // Compares the whole flag word, so a stray bit set beside the source flag would fail too.
        EXPECT_EQ(rig.node->nodeFlags, value ? SourceRoutingComponentNode::HAS_SOURCE_FLAG : 0);
    }
}

// Copies the events out, since the next block reuses the buffer. The cast is unchecked, so the
// outport passed in must carry events.
std::vector<engine::NoteEvent> notesOf(engine::Outport* outport)
{
    const auto& buffer = *static_cast<engine::EventOutport*>(outport)->getBuffer();
    std::vector<engine::NoteEvent> events;
    for (uint32_t i = 0; i < buffer.count; ++i) {
        events.push_back(buffer.event<engine::NoteEvent>(i));
    }
    return events;
}

// The component remembers the keys its input holds. When another input is connected, the next
// block starts with note-offs for them, so no note from the old input keeps sounding.
TEST(RoutingComponentNodeTest, ANoteSidechainReleasesWhatItsOldInputHeldWhenReconnected)
{
    engine::test::TestEngine engine(48000, FRAMES);
    ComponentRig<NoteSourceRoutingComponentNode> rig(
        [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.noteSidechainRoutingComponentClass.get(); });
    NoteTap first;
    NoteTap second;
    rig.node->connectInport(0, &first.outport);
    // Type 0 is a note-on. Channel 200 is passed on but not remembered, which is why the release
    // below has two note-offs and not three.
    first.set({note(5, 0, 2, 64), note(7, 0, 0, 60), note(9, 0, 200, 1)});
    rig.run();
    EXPECT_EQ(notesOf(rig.node->getOutport(0)).size(), 3u) << "passed on as they are";

    // Re-connected with keys held: note-offs at time 0 first, sorted before the new input's events.
    rig.node->connectInport(0, &second.outport);
    second.set({note(3, 0, 1, 10)});
    rig.run();
    const std::vector<engine::NoteEvent> out = notesOf(rig.node->getOutport(0));
    ASSERT_EQ(out.size(), 3u);
    struct Expected {
        int32_t time, type, channel, key;
        float velocity;
    } expected[] = {{0, 1, 0, 60, 0.5f}, {0, 1, 2, 64, 0.5f}, {engine::frameToTime(3), 0, 1, 10, 1.0f}};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].time, expected[i].time) << i;
        EXPECT_EQ(out[i].type, expected[i].type) << i;
        EXPECT_EQ(out[i].channel, expected[i].channel) << i;
        EXPECT_EQ(out[i].key, expected[i].key) << i;
        EXPECT_FLOAT_EQ(out[i].velocity, expected[i].velocity) << i;
    }
    // The record now follows the new input: its key 10 is held and the released key 60 is not.
    EXPECT_TRUE(rig.node->getNoteState().isHeld(1, 10));
    EXPECT_FALSE(rig.node->getNoteState().isHeld(0, 60));

    // A selected note source takes precedence over the connected inport, and
    // re-connecting then releases nothing.
    NoteTap selected;
    selected.set({note(1, 0, 4, 40)});
    send(rig.selector(), SourceSelectorNode::SOURCE_MESSAGE, Message().p(&selected.node));
    // Key 10 is still held and this outport still has its three old events, yet the block must
    // contain nothing but the selected source's note.
    rig.node->connectInport(0, &first.outport);
    rig.run();
    const std::vector<engine::NoteEvent> picked = notesOf(rig.node->getOutport(0));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].key, 40);
}

// The channel is itself an input that carries integer events. The component passes it to its note
// source, which in turn tells the device destination what changed.
TEST(RoutingComponentNodeTest, AMidiOutputTakesTheBlocksFirstChannelAndExposesItsInput)
{
    ComponentRig<NoteOutDestinationRoutingComponentNode> rig(
        [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.midiOutRoutingComponentClass.get(); });
    auto* source = dynamic_cast<SelectableNoteSourceNode*>(rig.node->getPulledSource());
    ASSERT_NE(source, nullptr);
    EngineDeviceMidiNoteDestinationNode device(nullptr);
    insert(device, 0, *source);

    engine::EventOutport notes(engine::port_type::kNoteEvents, 4);
    engine::EventOutport channel(25, 4);
    rig.node->connectInport(NoteOutDestinationRoutingComponentNode::NOTES_INPORT, &notes);
    rig.node->connectInport(NoteOutDestinationRoutingComponentNode::CHANNEL_INPORT, &channel);
    EXPECT_EQ(source->noteOutport, &notes);
    EXPECT_EQ(rig.node->getInputPortType(1), 25u);

    source->setMidiChannel(3);
    // Clears the marks left by the insert and by setting channel 3, so the mask checked below
    // comes from the block alone.
    device.channelDirtyMask = 0;
    channel.getBuffer()->append(engine::IntEvent{0, 5});
    // A second, later event in the same block. The expected channel 5 shows that the first event
    // counts and this one is passed over.
    channel.getBuffer()->append(engine::IntEvent{10 << 8, 7});
    rig.run();
    EXPECT_EQ(source->midiChannel, 5);
    // Moving from 3 to 5 marks both channels: 8 + 32 = 40.
    EXPECT_EQ(device.channelDirtyMask, (1u << 3) | (1u << 5));
    channel.getBuffer()->clear();
    device.channelDirtyMask = 0;
    rig.run();
    EXPECT_EQ(source->midiChannel, 5) << "an empty block changes nothing";
    EXPECT_EQ(device.channelDirtyMask, 0u);
    // The device destination was declared after the rig and is destroyed before it, while the
    // source inside the rig keeps a pointer to its destination. Removing the source clears that
    // pointer in time.
    remove(device, 0, *source);

    // Input ports 0 and 1 exist, so 2 is the first index that has to end in a fatal stop.
    QUONTA_EXPECT_FATAL_STOP(rig.node->getInputPortType(2), "Illegal state: Unknown port index 2");
}

TEST(RoutingComponentNodeTest, AnAudioOutputOffersTheConnectedAudioThroughItsSendSource)
{
    ComponentRig<AudioOutDestinationRoutingComponentNode> rig(
        [](TamsoCoreModule& m) -> modrix::core::ClassDefinition* { return m.audioOutRoutingComponentClass.get(); });
    auto* source = dynamic_cast<AudioSourceNode*>(rig.node->getPulledSource());
    ASSERT_NE(source, nullptr);
    engine::AudioOutport device(FRAMES, 2);
    rig.node->connectInport(3, &device);
    // The source offers the connected outport itself, right after the connection and without a
    // block having run.
    EXPECT_EQ(source->getAudioOutport(), &device);
    const auto* empty = static_cast<engine::EventOutport*>(rig.node->getOutport(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getEventCount(), 0u);
    // The component has a single outport, an event outport that stays empty; asking for the next
    // index gives null and does not stop.
    EXPECT_EQ(rig.node->getOutport(1), nullptr);
}

// A plug-in device as far as its sidechain component asks it.
class FakePluginDevice : public GenericModule, public PluginSidechainBusHolder {
public:
    plugin::PluginHostProxy* getPluginHostProxy() const override { return proxy; }
    int32_t getPluginInstanceId() const override { return 7; }
    int32_t getSidechainInputBusIndex() const override { return bus; }
    // A borrowed pointer: the test holds the proxy and creates it before the device. Null stands
    // for a plug-in that is not loaded.
    plugin::PluginHostProxy* proxy = nullptr;
    // A value of -1 means the plug-in has no sidechain bus.
    int32_t bus = -1;
};

class RecordingProxy final : public plugin::PluginHostProxy {
public:
    RecordingProxy() : PluginHostProxy(nullptr) {}
    std::int32_t getHostProcessId() const override { return 1; }
    bool isLocal() const override { return true; }
    void forgetPluginInstance(std::int32_t) override {}
    void send(plugin::PluginHostRequest* request, plugin::PluginHostAsyncReplyHandler* handler) override
    {
        // Takes ownership of the request at once, so it is released on each way out, including the
        // early return that a failed ASSERT makes.
        base::core::SmartPtr<plugin::PluginHostRequest> owned(request);
        auto* bus = dynamic_cast<plugin::SetAudioInputBusActiveStateRequest*>(request);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(handler, nullptr) << "no reply is awaited";
        // Written as instance/bus/state, so switching on bus 1 of instance 7 reads 7/1/on.
        sent.push_back(std::to_string(bus->getInstanceId()) + "/" + std::to_string(bus->getBusIndex()) + "/" +
                       (bus->isActive() ? "on" : "off"));
    }
    std::vector<std::string> sent;
};

// A request goes out only when there is both a proxy and a sidechain bus, and then for each call:
// true, true, false gives three requests, the second equal to the first.
TEST(RoutingComponentNodeTest, APluginSidechainSwitchesThePluginsBusOnEveryCall)
{
    test::engineModel();
    // (has a proxy, sidechain bus, requests after setting true, true, false)
    struct Row {
        const char* name;
        bool withProxy;
        int32_t bus;
        std::vector<std::string> sent;
    } rows[] = {
        {"not loaded", false, 1, {}},
        {"no sidechain bus", true, -1, {}},
        {"bus 1", true, 1, {"7/1/on", "7/1/on", "7/1/off"}},
    };
    for (const Row& row : rows) {
        base::core::SmartPtr<RecordingProxy> proxy(new RecordingProxy());
        base::core::SmartPtr<FakePluginDevice> device(new FakePluginDevice());
        // The device is created with new and not by the helper that makes the component, so its
        // relationships have to be set up by hand before the component can be attached.
        device->initRelationships();
        device->proxy = row.withProxy ? proxy.get() : nullptr;
        device->bus = row.bus;
        uint32_t nextId = 1;
        base::core::SmartPtr<modrix::core::ModelObject> component =
            test::makeWithRequiredTargets(TamsoCoreModule::instance->pluginAudioSidechainRoutingComponentClass.get(), nextId);
        // Attaching the component as a child is what gives it its parent, and through that parent
        // it finds the proxy, the instance and the bus.
        test::putAsRead(device.get(), "child_components", component.get());
        auto* sidechain = static_cast<PluginAudioSidechainRoutingComponent*>(component.get());
        ASSERT_EQ(sidechain->getParent(), device.get());
        for (bool value : {true, true, false}) {
            sidechain->setHasSource(value);
        }
        EXPECT_EQ(proxy->sent, row.sent) << row.name;
    }
}

TEST(RoutingMeterTest, HardwareInputsAndDestinationsMeterWhatTheyCarry)
{
    engine::test::TestEngine engine(48000, FRAMES);
    test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    uint32_t nextId = 1;
    // Owns the models for the length of the test, because withMeter returns a bare pointer. The
    // vector may move its smart pointers as it grows, but the objects stay where they are.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> keep;
    const auto withMeter = [&](modrix::core::ClassDefinition* c) {
        keep.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* object = static_cast<EngineObject*>(keep.back().get());
        keep.push_back(test::makeWithRequiredTargets(m.vuMeterAtomClass.get(), nextId));
        test::putAsRead(object, "vu_meter", keep.back().get());
        return object;
    };
    EngineObject* input = withMeter(m.engineHardwareAudioSourceClass.get());
    // The bus types are set before the nodes are created, so that each node has an audio outport
    // for its meter to read.
    static_cast<AudioSource*>(static_cast<EngineHardwareAudioSource*>(input))->setAudioBusType(AudioBusType::stereo);
    EngineObject* output = withMeter(m.engineHardwareAudioDestinationClass.get());
    static_cast<AudioDestination*>(static_cast<EngineHardwareAudioDestination*>(output))->setAudioBusType(AudioBusType::stereo);

    auto* source = input->createNode<EngineHardwareAudioSourceNode>();
    auto* destination = output->createNode<EngineHardwareAudioDestinationNode>();
    // (meter, what it must measure)
    const std::pair<VuMeterNode*, const engine::Outport*> meters[] = {
        {source->getMeter(), source->getAudioOutport()}, {destination->getMeter(), destination->getAudioOutport()}};
    for (const auto& [meter, measured] : meters) {
        ASSERT_NE(meter, nullptr);
        // The meter must read the very outport that the node offers to others, so that it shows
        // what is actually heard.
        EXPECT_EQ(meter->getInput(), measured);
        EXPECT_NE(meter->partHolder, nullptr);
    }
    source->activate();
    destination->activate();
    // The meters are never activated by the test itself: they have to follow their owner when it
    // is switched on and off.
    EXPECT_TRUE(source->getMeter()->active);
    EXPECT_TRUE(destination->getMeter()->active);
    source->deactivate();
    destination->deactivate();
    EXPECT_FALSE(source->getMeter()->active);
    EXPECT_FALSE(destination->getMeter()->active);
    for (EngineObject* object : {input, output}) {
        // The nodes are deleted while keep still holds their models.
        delete object->takeNode();
    }
}

} // namespace
} // namespace tmo::core
