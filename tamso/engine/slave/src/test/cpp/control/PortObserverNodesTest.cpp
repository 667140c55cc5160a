// The port observers' nodes writing their readouts into a record the test
// holds: the audio readout's means, peaks, waveform and constant flag, the
// discrete value, the event activity counter, and the observed node going
// away before the observer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/control/PortObserverNode.h"

namespace tmo::core {
namespace {

constexpr uint32_t FRAMES = 64;

// A node of one outport.
class OneOutportNode final : public ComponentNode {
public:
    // The port is only pointed at. It belongs to the test and has to outlive the node.
    explicit OneOutportNode(engine::Outport* port) : ComponentNode(nullptr), port(port) {}
    engine::Outport* getOutport(engine::uint index) override { return index == 0 ? port : nullptr; }
    uint32_t getOutputPortCount() const override { return 1; }
    engine::Outport* port;
};

// Joins an observer to a node with one port and to a record in plain memory, so that a test can
// read back the bytes the observer wrote. The record is filled with 0xEE, which makes untouched
// bytes stand out. It is declared before the helper, which is given its address.
template <class Observer>
struct Rig {
    explicit Rig(engine::Outport* port, uint32_t recordBytes = Observer::RECORD_BYTES)
        : observed(port), record(recordBytes, 0xEE), helper(nullptr, true, {record.data(), recordBytes}), observer(nullptr)
    {
        // The helper and the observed node are set before startWatching(), which takes no argument
        // and registers with the node named here.
        observer.helper = &helper;
        observer.observed = &observed;
        observer.startWatching();
    }
    // The helper is a member of the rig and not the observer's own, so the observer is made to let
    // go of it before the members are destroyed.
    ~Rig() { observer.helper = nullptr; }
    template <class T>
    T at(uint32_t offset) const
    {
        T value;
        // Copying the bytes out allows any offset, aligned or not, and reads a typed value without
        // casting the byte pointer.
        std::memcpy(&value, record.data() + offset, sizeof(T));
        return value;
    }
    OneOutportNode observed;
    std::vector<uint8_t> record;
    EngineSharedMemoryHelperNode helper;
    Observer observer;
};

class PortObserverNodesTest : public ::testing::Test {
protected:
    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(PortObserverNodesTest, AnAudioReadoutHoldsMeansPeaksAndOneWaveformSampleEvery100Frames)
{
    {
        SCOPED_TRACE("one constant channel of 0.5");
        engine::AudioOutport port(FRAMES, 1);
        // Layout 0 is the compressed form: the first eight samples stand for the whole block.
        port.getBuffer()->layout = 0;
        for (int i = 0; i < 8; ++i) {
            port.getBuffer()->samples()[i] = 0.5f;
        }
        Rig<AudioPortObserverNode> rig(&port);
        for (int chunk = 0; chunk < 25; ++chunk) { // 1600 frames
            rig.observer.observe(engine.context());
        }
        // The means are at offsets 0 and 4 and the peaks at 8 and 12, a pair for two channels
        // each. A mono port fills both halves of a pair with the same value.
        EXPECT_EQ(rig.at<float>(0), 0.5f);
        EXPECT_EQ(rig.at<float>(4), 0.5f);
        EXPECT_EQ(rig.at<float>(8), 0.5f);
        EXPECT_EQ(rig.at<float>(12), 0.5f);
        EXPECT_EQ(rig.at<uint8_t>(1042), 1);
        // Frames 0, 100, ..., 1500: sixteen samples at positions 1 to 16.
        EXPECT_EQ(rig.at<uint16_t>(16), 16);
        for (uint32_t p = 1; p <= 16; ++p) {
            // The waveform is stored in signed bytes scaled by 127: 127 · 0.5 = 63.5, cut to 63.
            EXPECT_EQ(rig.at<int8_t>(18 + p), 63) << p;
        }
        // The byte after the last waveform sample still has its fill value, so nothing was written
        // ahead of the count.
        EXPECT_EQ(rig.at<uint8_t>(18 + 17), 0xEE);
    }
    {
        SCOPED_TRACE("stereo, every sample negative");
        engine::AudioOutport port(FRAMES, 2);
        engine::AudioBuffer* b = port.getBuffer();
        b->layout = 2;
        for (uint32_t i = 0; i < FRAMES; ++i) {
            b->samples()[2 * i] = -0.25f;
            b->samples()[2 * i + 1] = -2.0f; // beyond full scale: the waveform clamps
        }
        Rig<AudioPortObserverNode> rig(&port);
        rig.observer.observe(engine.context());
        EXPECT_EQ(rig.at<float>(0), -0.25f);
        EXPECT_EQ(rig.at<float>(4), -2.0f);
        // A peak starts from zero, so a signal that never rises above zero leaves it there instead
        // of showing its largest negative sample.
        EXPECT_EQ(rig.at<float>(8), 0.0f);
        EXPECT_EQ(rig.at<float>(12), 0.0f);
        EXPECT_EQ(rig.at<uint8_t>(1042), 0);
        // One chunk of 64 frames takes just frame 0 into the waveform, at position 1, which is
        // offset 18 + 1.
        EXPECT_EQ(rig.at<int8_t>(19), -31); // int(127 · -0.25), truncated
    }
    {
        SCOPED_TRACE("a record shorter than the readout gets nothing");
        engine::AudioOutport port(FRAMES, 1);
        // The constant flag is at offset 1042, so a record of 1042 bytes is one byte short. The
        // observer then writes nothing at all, not even the fields that would fit.
        Rig<AudioPortObserverNode> rig(&port, 1042);
        rig.observer.observe(engine.context());
        for (uint8_t byte : rig.record) {
            ASSERT_EQ(byte, 0xEE);
        }
    }
}

TEST_F(PortObserverNodesTest, DiscreteAndEventReadoutsShowTheValueAndTheActivity)
{
    engine::DiscreteParameterOutport values(25, 8);
    Rig<DiscreteParameterPortObserverNode> value(&values);
    value.observer.observe(engine.context());
    EXPECT_EQ(value.at<int32_t>(0), 0); // empty
    // Two events are in the buffer: -12 carried over from before the chunk, and 40 at a later
    // position inside it.
    values.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, -12});
    values.getBuffer()->append(engine::IntEvent{256, 40});
    value.observer.observe(engine.context());
    EXPECT_EQ(value.at<int32_t>(0), -12); // the value in force at the chunk's start

    engine::DiscreteParameterOutport flags(26, 8);
    Rig<DiscreteParameterPortObserverNode> flag(&flags);
    flags.getBuffer()->append(engine::BoolEvent{0, true});
    flag.observer.observe(engine.context());
    // A port of boolean events is read by the same observer, with true shown as the integer 1.
    EXPECT_EQ(flag.at<int32_t>(0), 1);

    engine::EventOutport events(8, 8);
    Rig<EventPortObserverNode> activity(&events);
    events.getBuffer()->append(engine::Event{0, 0});
    activity.observer.observe(engine.context());
    // An event sets the counter to 10, and each chunk without one takes 1 off. After nine quiet
    // chunks it is 1, after the tenth 0, and it stays there.
    EXPECT_EQ(activity.at<int32_t>(0), 10);
    // Without this the same event would be found again in the next chunk and the counter would go
    // back to 10.
    events.getBuffer()->clear();
    for (int quiet = 1; quiet <= 9; ++quiet) {
        activity.observer.observe(engine.context());
    }
    EXPECT_EQ(activity.at<int32_t>(0), 1);
    activity.observer.observe(engine.context());
    EXPECT_EQ(activity.at<int32_t>(0), 0);
    activity.observer.observe(engine.context());
    EXPECT_EQ(activity.at<int32_t>(0), 0);
}

TEST_F(PortObserverNodesTest, AnObserverForgetsTheNodeItWatchesWhenThatNodeGoes)
{
    engine::AudioOutport port(FRAMES, 1);
    auto observed = std::make_unique<OneOutportNode>(&port);
    std::vector<uint8_t> record(AudioPortObserverNode::RECORD_BYTES, 0);
    EngineSharedMemoryHelperNode helper(nullptr, true, {record.data(), uint32_t(record.size())});
    AudioPortObserverNode first(nullptr), second(nullptr);
    for (AudioPortObserverNode* o : {&first, &second}) {
        o->helper = &helper;
        o->observed = observed.get();
        o->startWatching();
    }
    second.stopWatching(); // let go by the root: no longer told
    // The observed node's delete record: every watcher forgets it, then it is freed.
    observed->detachWatchers();
    EXPECT_EQ(first.observed, nullptr);
    // stopWatching() ends the notification but does not clear the pointer, so this observer still
    // names the node. The test clears it by hand before the node is freed.
    EXPECT_NE(second.observed, nullptr);
    second.observed = nullptr;
    observed.reset();
    first.observe(engine.context()); // nothing to read
    first.helper = second.helper = nullptr;

    // The other order: an observer that goes first leaves no watcher behind.
    auto watched = std::make_unique<OneOutportNode>(&port);
    {
        DiscreteParameterPortObserverNode gone(nullptr);
        // No helper is set, as this observer only watches and never writes a readout.
        gone.observed = watched.get();
        gone.startWatching();
    }
    watched.reset(); // tells no one: the freed observer unlinked itself
}

} // namespace
} // namespace tmo::core
