// A device chain with devices that double their audio: what re-points the
// running signals and what does not, what counts as arriving audio, held
// notes ended when a note device comes, the instrument switcher's place,
// the loudest note-on report, the input delay, an empty chain, the count a
// prefetch plan follows, and the child kinds it refuses.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DeviceChainTestSupport.h"
#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/processor/NoteProcessors.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"
#include "support/FatalStop.h"

namespace tmo::core {
namespace {

using namespace test;

// Stands in for the chain under test and overrides report() alone, so outgoing reports land in a
// vector the tests can read. It keeps the message id and the first float argument.
class RecordingChain : public DeviceChainNode {
public:
    using DeviceChainNode::DeviceChainNode;
    void report(uint32_t messageId, engine::ArgumentsToObject* arguments) override
    {
        reports.push_back({messageId, arguments->getFloat(0)});
        // The arguments arrive as a raw pointer that report() has to free, so the float is copied
        // out first.
        delete arguments;
    }
    std::vector<std::pair<uint32_t, float>> reports;
};

// The tests fill this by position, so the field order matters: DeviceSpec{false, 10} is a bypassed
// device whose contents declare a delay of 10 samples. A new field belongs at the end.
struct DeviceSpec {
    bool enabled = true;
    int32_t delay = 0;
    bool noteOutput = false;
    float gain = 2.0f;
    // Selects how the contents put out silence: setSilent() when true, otherwise a value written
    // for every frame.
    bool compressedSilence = false;
};

// Wires one audio and one note source to a chain and keeps the chain active for the rig's
// lifetime. The destructor body runs before members are destroyed, so the chain is deactivated
// while its devices and ports still exist.
struct ChainRig {
    ChainRig()
    {
        chain.build();
        chain.connectInport(DeviceChainNode::AUDIO_INPORT, &audio);
        chain.connectInport(DeviceChainNode::NOTE_INPORT, &notes);
        chain.activate();
        chain.setInputActive(0, true);
    }
    ~ChainRig()
    {
        chain.deactivate();
    }
    // Appends a device to the end of the chain. The insert index is the current device count, so
    // devices[i], contentsOf[i] and chain position i all mean the same device. The enabled value
    // is set before the device joins, so the chain never sees it without one.
    DeviceNode& add(const DeviceSpec& spec)
    {
        auto* contents = new GainContents(spec.gain, spec.compressedSilence);
        DeviceNode::Setup setup;
        setup.hasNoteOutput = spec.noteOutput;
        setup.contentsDelay = spec.delay;
        setup.contentsNode = contents;
        devices.push_back(std::make_unique<DeviceNode>(nullptr, setup));
        DeviceNode& device = *devices.back();
        device.build();
        setEnabledEvents(device, spec.enabled);
        chain.addChildNode(DeviceChainNode::DEVICE_KIND, &device, chain.getDeviceCount());
        contentsOf.push_back(contents);
        return device;
    }
    // Plays one block. The block number picks the stretch of ramp, so run(1) starts at rampAt(64),
    // where run(0) stopped; skipping a number would put a jump in the input.
    void run(uint32_t block, std::initializer_list<engine::NoteEvent> events = {})
    {
        writeRamp(audio, block);
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& event : events) {
            notes.getBuffer()->append(event);
        }
        // Note activity follows the events given, while audio activity is left alone, so a test
        // that switched port 0 off keeps it off across runs.
        chain.setInputActive(1, events.size() > 0);
        chain.processFunc.call(blocks.next());
    }
    float outAt(uint32_t frame) { return leftAt(chain.getOutport(0), frame); }
    // Returns the resolved buffer itself, so tests can compare addresses and tell a passed-through
    // signal from an equal copy.
    const engine::AudioBuffer* outBuffer()
    {
        return static_cast<engine::AudioOutport*>(chain.getOutport(0))->resolveAudio();
    }

    // Declared first, so it is constructed before the ports, devices and chain and destroyed after
    // them.
    Project project{int32_t(CHAIN_FRAMES)};
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    // The devices outlive the chain, which looks at each as it goes.
    std::vector<std::unique_ptr<DeviceNode>> devices;
    RecordingChain chain{nullptr};
    std::vector<GainContents*> contentsOf;
    ChainBlocks blocks;
};

TEST(DeviceChainNode, DevicesRunInOrderAndBypassedOnesRepointNothingButTheirDelay)
{
    struct Row {
        const char* name;
        std::vector<DeviceSpec> devices;
        float gain;     // of the output against the input
        int32_t delay;  // of the output against the input
        bool isInput;   // the output is the input buffer itself
    };
    // Gains multiply by 2 per running device, so two give 4. A bypassed device still delays its
    // signal by the declared amount. A running one gets no extra delay from the chain, and since
    // GainContents adds none itself, the declared 7 does not show in the output.
    const Row rows[] = {
        {"no devices", {}, 1.0f, 0, true},
        {"two on", {DeviceSpec{}, DeviceSpec{}}, 4.0f, 0, false},
        {"all bypassed", {DeviceSpec{false}, DeviceSpec{false}}, 1.0f, 0, true},
        {"one bypassed", {DeviceSpec{}, DeviceSpec{false}}, 2.0f, 0, false},
        {"bypassed with delay", {DeviceSpec{false, 10}}, 1.0f, 10, false},
        {"on with delay, then bypassed", {DeviceSpec{true, 7}, DeviceSpec{false}}, 2.0f, 0, false},
    };
    for (const Row& row : rows) {
        ChainRig rig;
        for (const DeviceSpec& spec : row.devices) {
            rig.add(spec);
        }
        // Three blocks check that a delay keeps its history over block borders: with delay 10,
        // frame 0 of block 1 must carry ramp index 54.
        for (uint32_t block = 0; block < 3; ++block) {
            rig.run(block);
            for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
                const int32_t index = int32_t(block * CHAIN_FRAMES + f) - row.delay;
                // Exact comparison holds because ramp values are small multiples of 1/4096 and the
                // gains are powers of two, so nothing is rounded.
                ASSERT_EQ(rig.outAt(f), index < 0 ? 0.0f : row.gain * rampAt(uint32_t(index)))
                    << row.name << " " << block << ":" << f;
            }
        }
        EXPECT_EQ(rig.outBuffer() == rig.audio.getBuffer(), row.isInput) << row.name;
    }
}

TEST(DeviceChainNode, CompressedZerosMeanNoAudioButExpandedZerosDo)
{
    for (const bool compressed : {true, false}) {
        ChainRig rig;
        // Gain 0 yields the same silence in both rounds; just its form differs. The second device
        // must therefore judge arriving audio by the buffer's form, not by its sample values.
        rig.add(DeviceSpec{true, 0, false, 0.0f, compressed});
        DeviceNode& second = rig.add(DeviceSpec{});
        rig.run(0);
        EXPECT_EQ(second.audioArriving, !compressed) << compressed;
        EXPECT_EQ(rig.contentsOf[1]->inputActive[0], !compressed) << compressed;
        // The first device hears the chain's active input in both rounds, whatever its own
        // contents put out.
        EXPECT_TRUE(rig.devices[0]->audioArriving);
    }
}

TEST(DeviceChainNode, AnAddedNoteDeviceEndsTheNotesHeldBeforeIt)
{
    ChainRig rig;
    rig.add(DeviceSpec{true, 0, true});
    rig.run(0, {note(engine::NoteEvent::noteOn, 60)});
    ASSERT_EQ(rig.contentsOf[0]->received.size(), 1u);
    rig.add(DeviceSpec{true, 0, true});
    EXPECT_TRUE(rig.chain.isReleasePending());
    // This block carries no events, so the note-off found below was made by the chain.
    rig.run(1);
    ASSERT_EQ(rig.contentsOf[0]->received.size(), 2u);
    EXPECT_EQ(rig.contentsOf[0]->received[1].type, engine::NoteEvent::noteOff);
    EXPECT_FALSE(rig.chain.isReleasePending());
    // A device without a note path changes nothing.
    rig.add(DeviceSpec{});
    EXPECT_FALSE(rig.chain.isReleasePending());
}

TEST(DeviceChainNode, TheInstrumentSwitcherRunsAtTheFirstInstrumentsPlace)
{
    struct Row {
        int32_t position;
        float gain;      // of the output against the alternative input
        bool preFxIsAlt; // else the chain input
    };
    for (const Row row : {Row{-1, 2.0f, false}, Row{0, 1.0f, true}}) {
        ChainRig rig;
        engine::AudioOutport alternative(CHAIN_FRAMES, 2);
        alternative.getBuffer()->setSilent();
        alternative.getBuffer()->add(0.25f, CHAIN_FRAMES);
        engine::DiscreteParameterOutport gate(engine::port_type::kBoolValues, 4);
        gate.getBuffer()->append(engine::BoolEvent{engine::kCarriedOver, true});
        rig.chain.connectInport(DeviceChainNode::PLAYBACK_INPORT, &alternative);
        rig.chain.connectInport(DeviceChainNode::CLIP_GATE_INPORT, &gate);
        engine::ArgumentsToNode arguments;
        arguments.addInt(row.position);
        // Sent while the chain is still empty, so the position has to hold until the device is
        // added.
        rig.chain.processMessage(DeviceChainNode::POSITION_OF_FIRST_INSTRUMENT_MESSAGE, &arguments);
        rig.add(DeviceSpec{});
        rig.run(0);
        EXPECT_EQ(rig.outAt(9), 0.25f * row.gain) << row.position;
        EXPECT_EQ(leftAt(rig.chain.getPreFxOutport(), 9), row.preFxIsAlt ? 0.25f : rampAt(9)) << row.position;
    }
}

TEST(DeviceChainNode, ObservedInputReportsTheLoudestNoteOnOncePerBlock)
{
    ChainRig rig;
    engine::ArgumentsToNode arguments;
    arguments.addBool(true);
    rig.chain.processMessage(DeviceChainNode::OBSERVE_INPUT_EVENTS_MESSAGE, &arguments);
    rig.run(0, {note(engine::NoteEvent::noteOn, 60, 0.3f), note(engine::NoteEvent::noteOn, 62, 0.8f, 5)});
    // The note-offs carry a higher velocity than either note-on, so counting them would add a
    // second report.
    rig.run(1, {note(engine::NoteEvent::noteOff, 60, 0.9f), note(engine::NoteEvent::noteOff, 62, 0.9f, 5)});
    ASSERT_EQ(rig.chain.reports.size(), 1u);
    EXPECT_EQ(rig.chain.reports[0].first, DeviceChainNode::EVENT_PLAYED_REPORT);
    EXPECT_EQ(rig.chain.reports[0].second, 0.8f);
}

TEST(DeviceChainNode, ItsInputDelayReachesTheFirstDeviceLateAndKeepsItHearingTheTail)
{
    ChainRig rig;
    // Longer than one block of 64, so block 0 is silent and the first ramp value, doubled, appears
    // at frame 36 of block 1.
    rig.chain.setInputDelay(100);
    DeviceNode& device = rig.add(DeviceSpec{});
    for (uint32_t block = 0; block < 3; ++block) {
        rig.run(block);
        for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
            const int32_t index = int32_t(block * CHAIN_FRAMES + f) - 100;
            ASSERT_EQ(rig.outAt(f), index < 0 ? 0.0f : 2.0f * rampAt(uint32_t(index))) << block << ":" << f;
        }
    }
    // Input gone: the delay still holds 100 + 63 samples, which the device hears.
    rig.chain.setInputActive(0, false);
    // Switching the port off does not clear its buffer, so the last ramp is wiped by hand. The
    // chain is then called directly, because run() would write a new ramp.
    rig.audio.getBuffer()->setSilent();
    rig.chain.processFunc.call(rig.blocks.next());
    EXPECT_TRUE(device.audioArriving);
}

TEST(DeviceChainNode, AnEmptyChainPassesItsInputUnchanged)
{
    ChainRig rig;
    // Idle: no process function, the output is the input buffer itself.
    rig.chain.setInputActive(0, false);
    EXPECT_TRUE(rig.chain.processFunc.isEmpty());
    EXPECT_EQ(rig.outBuffer(), rig.audio.getBuffer());
    // With notes arriving it runs and its note mute passes them as they came.
    rig.run(0, {note(engine::NoteEvent::noteOn, 60, 0.7f, 3)});
    const engine::EventBufferBase* out = static_cast<engine::EventOutport*>(rig.chain.getOutport(1))->resolveEvents();
    ASSERT_EQ(out->count, 1u);
    EXPECT_EQ(out->event<engine::NoteEvent>(0).key, 60);
    EXPECT_EQ(out->event<engine::NoteEvent>(0).velocity, 0.7f);
    // Event times are in 1/256 frame, so frame 3 is 768.
    EXPECT_EQ(out->timeAt(0), 3 << 8);
    EXPECT_EQ(rig.outBuffer(), rig.audio.getBuffer());
}

// An owner's prefetch plan follows a device's enabled value: while it runs
// the plan brings the node, asleep only its output; the chain's count moves
// once for the change and then stays put.
TEST(DeviceChainNode, ItsCountMovesOnceWhenADevicesEnabledValueSleeps)
{
    ChainRig rig;
    DeviceNode& device = rig.add(DeviceSpec{});
    auto planOf = [&] {
        auto plan = std::make_unique<engine::PrefetchPlan>();
        rig.chain.addToPrefetchPlan(*plan);
        return plan;
    };
    BooleanValueAtomNode& enabled = device.getEnabledNode();
    EXPECT_TRUE(planOf()->holds(&enabled.processFunc)) << "awake, it runs";
    rig.run(0);
    ASSERT_TRUE(enabled.processFunc.isEmpty());
    // Read after block 0, in which the value fell asleep; the chain counts that change in block 1.
    uint32_t count = rig.chain.getWiringCount();
    rig.run(1);
    EXPECT_EQ(rig.chain.getWiringCount(), count + 1) << "the device left its enabled value out";
    const auto asleep = planOf();
    EXPECT_FALSE(asleep->holds(&enabled.processFunc));
    EXPECT_TRUE(asleep->holds(enabled.getOutport(0)));
    EXPECT_TRUE(asleep->holds(&enabled.outputEvents()));
    count = rig.chain.getWiringCount();
    for (uint32_t block = 2; block < 6; ++block) {
        rig.run(block);
    }
    EXPECT_EQ(rig.chain.getWiringCount(), count) << "steady, the plan stays";
    // Besides setting the value this wakes the node, which is the change the chain must count in
    // block 6.
    setEnabledEvents(device, false);
    rig.run(6);
    EXPECT_EQ(rig.chain.getWiringCount(), count + 1) << "woken, it is run again";
}

TEST(DeviceChainNodeDeathTest, AChildOfAnotherKindEndsTheEngine)
{
    // Runs the death test in a freshly started process, so it does not depend on threads alive in
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QUONTA_EXPECT_FATAL_STOP(
        {
            DeviceChainNode chain(nullptr);
            chain.build();
            DeviceNode device(nullptr, DeviceNode::Setup{});
            chain.addChildNode(1, &device, 0);
        },
        "Unknown child type");
}

} // namespace
} // namespace tmo::core
