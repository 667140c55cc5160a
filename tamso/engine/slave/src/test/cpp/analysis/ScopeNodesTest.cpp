// Scope observer, lightweight oscilloscope and oscilloscope: windows and
// columns, the handshake with a reader that takes frames or never does,
// triggers, and control inputs that would not fit the point step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ReadoutFixtures.h"
#include "tmo/analysis/CyclicBufferAnalysisComponentNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/LightweightOscilloscopeNode.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/OscilloscopeNode.h"
#include "tmo/analysis/ScopeObserverComponent.h"
#include "tmo/analysis/ScopeObserverComponentNode.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::core {
namespace {

// engineModel() is called for its effect alone and its result is dropped. It has to run before the
// static instance pointer is dereferenced, so tests reach the module through this function.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// With a window of 266 samples, the 1,200 ramp samples close four windows (1,064 samples) and
// leave 136 pending. Because sample k has the value k, each expected minimum and maximum is also
// the position of the sample it came from.
TEST(ScopeNodes, ScopeObserverWritesAPairEveryWindow)
{
    uint32_t nextId = 1;
    auto object = test::makeWithRequiredTargets(module().scopeObserverComponentClass.get(), nextId);
    auto* component = dynamic_cast<ScopeObserverComponent*>(object.get());
    ScopeObserverComponentNode node(component, component->getEngineAnalysisHelper(), 48000.0);
    EXPECT_EQ(node.getWindowLength(), 266u);
    // The helper is given 8,196 bytes starting 8 bytes into the vector: a 4-byte index followed by
    // pairs of floats. The vector has to outlive the processing calls, since the record only
    // points into it.
    std::vector<uint8_t> record(8 + 8196, 0);
    node.getHelperNode()->record = {record.data() + 8, 8196};
    engine::Arguments look;
    look.addBool(true);
    // Message 0 carries whether someone is looking. It is sent before the input is connected, and
    // only with both in place does the test expect a process function.
    node.processMessage(0, &look);
    EXPECT_TRUE(node.keepsParentAwake);

    // A ramp: sample k is k.
    test::AudioInput input(200, 1);
    node.connectInport(0, &input.port);
    ASSERT_FALSE(node.processFunc.isEmpty());
    // Chunks of 200 do not line up with windows of 266, so the running minimum and maximum must
    // survive from one chunk to the next. The first window, for example, closes at sample 265,
    // inside the second chunk.
    for (uint32_t chunk = 0; chunk < 6; ++chunk) {
        std::vector<float> ramp(200);
        for (uint32_t j = 0; j < 200; ++j) {
            ramp[j] = float(chunk * 200 + j);
        }
        input.set(ramp);
        const engine::Context context = test::blockContext(200);
        node.processFunc.call(&context);
    }
    // Offsets count from the start of the record, not of the vector. Window w has its minimum at 4
    // + 8w and its maximum at 8 + 8w, so the last check reads offset 32, the maximum of window 3:
    // 4 x 266 - 1 = 1063.
    auto at = [&](uint32_t offset) {
        float value;
        std::memcpy(&value, record.data() + 8 + offset, 4);
        return value;
    };
    int32_t index;
    std::memcpy(&index, record.data() + 8, 4);
    EXPECT_EQ(index, 4) << "1,200 samples: four windows of 266";
    EXPECT_EQ(at(4), 0.0f);
    EXPECT_EQ(at(8), 265.0f);
    EXPECT_EQ(at(12), 265.0f) << "the closing sample seeds the next window";
    EXPECT_EQ(at(16), 531.0f);
    EXPECT_EQ(at(4 + 8 * 3 + 4), 1063.0f);

    // Looking away must clear the process function although the input is still connected, and must
    // also let the parent sleep again.
    engine::Arguments away;
    away.addBool(false);
    node.processMessage(0, &away);
    EXPECT_TRUE(node.processFunc.isEmpty());
    EXPECT_FALSE(node.keepsParentAwake);
}

TEST(ScopeNodes, CyclicBuffersWriteTheirTypeAndSizeAndNameTheLastEntry)
{
    struct Case {
        const char* name;
        int32_t bufferSize;
        int32_t bufferType;
        uint32_t capacity;
        std::vector<double> entries; // after writes of 1, 2, 300, -400
        int32_t index;
    };
    // The record leaves 24 - 4 = 20 bytes for entries. Size 0 takes all that fit: 10 shorts or 20
    // bytes. Three floats fit as asked, while 100 doubles are cut to 20 / 8 = 2. With three
    // entries the fourth write wraps to slot 0, which is why the index is 0 and -400 replaces 1.
    const std::vector<Case> cases = {
        {"short, sized by the record", 0, 1, 10, {1, 2, 300, -400}, 3},
        {"float, three entries", 3, 3, 3, {-400, 2, 300}, 0},
        {"byte, held to its range", 0, 0, 20, {1, 2, 127, -128}, 3},
        {"double", 100, 4, 2, {300, -400}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector is 8 bytes longer than the 24 the helper is told about. The 0xEE fill turns
        // those bytes into a guard, so a write past the end shows up at byte 24.
        std::vector<uint8_t> record(4 + 20 + 8, 0xEE);
        auto* helper = new EngineSharedMemoryHelperNode(nullptr, true, {record.data(), 24});
        CyclicBufferAnalysisComponentNode node(nullptr, helper, c.bufferSize, c.bufferType);
        EXPECT_EQ(node.getCapacity(), c.capacity);
        for (int16_t value : {1, 2, 300, -400}) {
            node.write(value);
        }
        int32_t index;
        std::memcpy(&index, record.data(), 4);
        EXPECT_EQ(index, c.index);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            double entry = 0;
            const uint8_t* at = record.data() + 4;
            // Entries are copied out with memcpy because they start 4 bytes into the record, where
            // a double need not be aligned. A new buffer type in the table needs its own case
            // here, or entry stays 0.
            switch (c.bufferType) {
            case 0: entry = double(int8_t(at[i])); break;
            case 1: { int16_t v; std::memcpy(&v, at + 2 * i, 2); entry = v; break; }
            case 3: { float v; std::memcpy(&v, at + 4 * i, 4); entry = v; break; }
            case 4: { double v; std::memcpy(&v, at + 8 * i, 8); entry = v; break; }
            }
            EXPECT_EQ(entry, c.entries[i]) << i;
        }
        EXPECT_EQ(record[24], 0xEE) << "nothing past the record";
    }
}

// Drives the lightweight oscilloscope with two constant signals and plays the reader's side of the
// record. The tests use byte 0 as the handshake, offset 4 for the requested columns, 8 for the
// columns written, 12 for a sequence number and 16 for the first column. A column takes 16 bytes
// here: two floats for each of the two signals.
class LightweightScope {
public:
    explicit LightweightScope(uint32_t recordBytes, uint32_t requested)
        : scope(module().lightweightOscilloscopeAtomClass.get(), recordBytes), a(128, 1), b(128, 1)
    {
        scope.sendInt(LightweightOscilloscopeNode::SIGNALS_MESSAGE, 2);
        scope.look();
        scope.put<uint32_t>(4, requested);
        scope.node->connectInport(0, &a.port);
        scope.node->connectInport(1, &b.port);
        a.setCompressed({0.25f});
        b.setCompressed({-0.5f});
    }
    bool run() { return scope.run(test::blockContext(128)); }
    // A value of 2 means a frame is waiting for the reader. Writing 0 hands the record back so
    // that the next frame can be published.
    uint8_t handshake() const { return scope.at<uint8_t>(0); }
    uint32_t columns() const { return scope.at<uint32_t>(8); }

    test::Readout<LightweightOscilloscopeNode> scope;
    test::AudioInput a, b;
};

TEST(ScopeNodes, LightweightFramesHoldTheColumnsThatFitAndWereAskedFor)
{
    // 8,000 bytes after the 16-byte header hold 500 columns, so the 300 requested are the tighter
    // limit here. The request of 100,000 further down makes the record the limit instead.
    LightweightScope scope(16 + 8000, 300);
    uint32_t frames = 0;
    for (int chunk = 0; chunk < 400; ++chunk) {
        ASSERT_TRUE(scope.run());
        if (scope.handshake() == 2) {
            ++frames;
            EXPECT_LE(scope.columns(), 300u);
            // Releasing the frame in every chunk is what allows 400 frames in 400 chunks. Only the
            // handshake byte is cleared, so the columns and their count can still be read after
            // the loop.
            scope.scope.put<uint8_t>(0, 0);
        }
    }
    EXPECT_EQ(scope.scope.node->getColumnCapacity(), 300u);
    EXPECT_EQ(frames, 400u);
    EXPECT_EQ(scope.columns(), 300u);
    EXPECT_EQ(scope.scope.at<float>(16), 0.25f);
    EXPECT_EQ(scope.scope.at<float>(24), -0.5f) << "signal 1 after signal 0";
    // Offset 16 + 300 x 16 = 4,816 still lies inside the record, so this checks that the node
    // stops at the requested count and not merely at the end of the memory.
    EXPECT_EQ(scope.scope.at<float>(16 + 300 * 16), 0.0f) << "nothing past the last column";

    scope.scope.put<uint32_t>(4, 100000);
    // The new request is picked up while a chunk is processed, so a run is needed before the
    // capacity can be checked.
    ASSERT_TRUE(scope.run());
    EXPECT_EQ(scope.scope.node->getColumnCapacity(), 500u) << "the record holds 500 columns of two pairs";
}

TEST(ScopeNodes, LightweightFramesWaitForTheReader)
{
    LightweightScope scope(16 + 8000, 300);
    ASSERT_TRUE(scope.run());
    // The sequence number is noted after the first frame. If it is unchanged 49 chunks later, no
    // frame was published over the one the reader has not taken.
    const uint32_t sequence = scope.scope.at<uint32_t>(12);
    for (int chunk = 1; chunk < 50; ++chunk) {
        ASSERT_TRUE(scope.run());
    }
    EXPECT_EQ(scope.handshake(), 2);
    EXPECT_EQ(scope.columns(), 1u) << "exactly one frame, from the first chunk";
    EXPECT_EQ(scope.scope.at<uint32_t>(12), sequence);

    LightweightScope closed(16 + 8000, 300);
    engine::DiscreteParameterOutport gate(26, 4);
    // The gate's buffer is never cleared, so every later chunk sees the same closed gate,
    // including those of the triggered capture below.
    gate.getBuffer()->append(engine::BoolEvent{engine::kCarriedOver, false});
    closed.scope.node->connectInport(2, &gate);
    for (int chunk = 0; chunk < 50; ++chunk) {
        ASSERT_TRUE(closed.run());
    }
    EXPECT_EQ(closed.handshake(), 0) << "a closed gate without a trigger input writes no frame";

    // A trigger starts a capture; its frame is published once complete.
    engine::EventOutport trigger(8, 4);
    closed.scope.node->connectInport(3, &trigger);
    // Two columns are enough to tell an unfinished capture from a complete one: after one chunk
    // the frame must still be withheld.
    closed.scope.put<uint32_t>(4, 2);
    trigger.getBuffer()->append(engine::Event{engine::frameToTime(10), 0});
    ASSERT_TRUE(closed.run());
    // The event has to be removed after its chunk, otherwise each further run would see the same
    // trigger again.
    trigger.getBuffer()->clear();
    EXPECT_EQ(closed.handshake(), 0) << "one column of two so far";
    ASSERT_TRUE(closed.run());
    ASSERT_TRUE(closed.run());
    EXPECT_EQ(closed.handshake(), 2);
    EXPECT_EQ(closed.columns(), 2u);
}

// Connects every input the oscilloscope tests use and starts from neutral values: 440 Hz, level 0,
// no hold-off and both traces silent. The tests use mode 0 for edge triggers, 2 for free running
// and 3 for notes. Blocks are 64 samples long, matching the size of the audio inputs.
class Scope {
public:
    Scope()
        : scope(module().oscilloscopeAtomClass.get(), OscilloscopeNode::RECORD_BYTES), a(64, 1), b(64, 1),
          frequency(64, 1), level(64, 1), holdOff(64, 1), mode(25, 4), slope(25, 4), notes(12, 4)
    {
        scope.look();
        for (auto [port, input] : {std::pair{OscilloscopeNode::frequencyInput, &frequency.port},
                                   std::pair{OscilloscopeNode::triggerLevelInput, &level.port},
                                   std::pair{OscilloscopeNode::holdOffInput, &holdOff.port}}) {
            scope.node->connectInport(port, input);
        }
        scope.node->connectInport(OscilloscopeNode::triggerModeInput, &mode);
        scope.node->connectInport(OscilloscopeNode::triggerSlopeInput, &slope);
        scope.node->connectInport(OscilloscopeNode::notes, &notes);
        scope.node->connectInport(OscilloscopeNode::traceA, &a.port);
        scope.node->connectInport(OscilloscopeNode::traceB, &b.port);
        frequency.setCompressed({440.0f});
        level.setCompressed({0.0f});
        holdOff.setCompressed({0.0f});
        b.setCompressed({0.0f});
        a.setCompressed({0.0f});
        setMode(2, 0);
        // Choosing without both traces published a frame; the reader took it.
        scope.put<uint8_t>(0, 0);
    }
    void setMode(int32_t triggerMode, int32_t triggerSlope)
    {
        // Clearing first leaves exactly one event per port. As nothing clears it after a run, the
        // chosen mode and slope hold for all following chunks until the next call.
        mode.getBuffer()->clear();
        mode.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, triggerMode});
        slope.getBuffer()->clear();
        slope.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, triggerSlope});
    }
    bool run() { return scope.run(test::blockContext(64)); }
    uint8_t handshake() const { return scope.at<uint8_t>(0); }

    test::Readout<OscilloscopeNode> scope;
    test::AudioInput a, b, frequency, level, holdOff;
    engine::DiscreteParameterOutport mode, slope;
    engine::EventOutport notes;
};

TEST(ScopeNodes, OscilloscopeStepsFromTheFrequencyAndKeepsThemForUnusableOnes)
{
    Scope scope;
    struct Case {
        float frequency;
        int32_t step;
    };
    // The order of the rows matters, because one scope runs through them all and an unusable
    // frequency keeps the step before it: 0 Hz keeps 256, while -5, NaN and infinity keep 36408.
    // 1e-30 Hz is usable, but its step is too large and stops at INT32_MAX. 2 Hz gives half the
    // step of 1 Hz, whereas 440 Hz gives 256, not the proportional 83 or so.
    const std::vector<Case> cases = {
        {1.0f, 36408}, {440.0f, 256}, {0.0f, 256}, {1.0f, 36408}, {-5.0f, 36408},
        {NAN, 36408},  {INFINITY, 36408}, {1e-30f, INT32_MAX}, {2.0f, 18204},
    };
    for (const Case& c : cases) {
        scope.frequency.setCompressed({c.frequency});
        ASSERT_TRUE(scope.run());
        EXPECT_EQ(scope.scope.node->getPointStep(), c.step) << c.frequency;
    }
    // Hold-off is given in seconds and counted in samples: 0.5 s x 48,000 = 24,000. Converting an
    // out-of-range float to an integer is undefined in C++, so values such as 1e30 must be limited
    // beforehand.
    for (auto [seconds, samples] : {std::pair{0.5f, 24000}, std::pair{1e30f, INT32_MAX}, std::pair{NAN, INT32_MAX},
                                    std::pair{-1e30f, INT32_MIN}}) {
        scope.holdOff.setCompressed({seconds});
        ASSERT_TRUE(scope.run());
        EXPECT_EQ(scope.scope.node->getHoldOffSamples(), samples) << seconds;
    }
}

TEST(ScopeNodes, OscilloscopeFreeRunningWritesOneFrameForAReaderThatNeverTakesIt)
{
    Scope scope;
    // Offset 16 holds a count that the node writes with a frame. The -1 is a marker: put back
    // after the first chunk, it survives only if none of the other 19 chunks writes a frame.
    scope.scope.put<int32_t>(16, -1);
    for (int chunk = 0; chunk < 20; ++chunk) {
        ASSERT_TRUE(scope.run());
        if (chunk == 0) {
            scope.scope.put<int32_t>(16, -1);
        }
    }
    EXPECT_EQ(scope.handshake(), 2);
    EXPECT_EQ(scope.scope.at<int32_t>(16), -1) << "no frame after the first";
}

TEST(ScopeNodes, OscilloscopeEdgeTriggersFollowTheSlope)
{
    struct Case {
        const char* name;
        float before;
        float after;
        int32_t slope;
        bool triggers;
    };
    const std::vector<Case> cases = {
        {"rising, slope 0", -1.0f, 1.0f, 0, true},
        {"staying above, slope 0", 1.0f, 1.0f, 0, false},
        {"falling, slope 0", 1.0f, -1.0f, 0, false},
        {"falling, slope 1", 1.0f, -1.0f, 1, true},
        {"rising, slope 2", -1.0f, 1.0f, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope for each case keeps the trigger state and the last sample of one case from
        // reaching the next.
        Scope scope;
        scope.setMode(0, c.slope);
        int frames = 0;
        for (int chunk = 0; chunk < 20; ++chunk) {
            // The signal is constant within a chunk and changes only between chunks 4 and 5. The
            // edge therefore falls on a chunk boundary, and finding it takes a comparison with the
            // previous chunk's last value.
            scope.a.setCompressed({chunk < 5 ? c.before : c.after});
            ASSERT_TRUE(scope.run());
            if (scope.handshake() == 2) {
                ++frames;
                scope.scope.put<uint8_t>(0, 0);
            }
        }
        EXPECT_EQ(frames > 0, c.triggers);
    }
}

TEST(ScopeNodes, OscilloscopeNoteTriggerTakesTheNotesPeriod)
{
    Scope scope;
    scope.setMode(3, 0);
    engine::NoteEvent on{};
    on.time = engine::frameToTime(3);
    on.type = engine::NoteEvent::noteOn;
    // Key 81 is 880 Hz in standard MIDI tuning. The expected 8 x 48,000 / 440, about 872.7
    // samples, is thus sixteen periods of the note.
    on.key = 81;
    on.velocity = 1.0f;
    scope.notes.getBuffer()->append(on);
    ASSERT_TRUE(scope.run());
    EXPECT_DOUBLE_EQ(scope.scope.node->getNotePeriod(), 8.0 * 48000.0 / 440.0);
    on.key = 300;
    scope.notes.getBuffer()->clear();
    scope.notes.getBuffer()->append(on);
    ASSERT_TRUE(scope.run());
    EXPECT_DOUBLE_EQ(scope.scope.node->getNotePeriod(), 8.0 * 48000.0 / 440.0) << "keys outside 0-127 are ignored";
}

TEST(ScopeNodes, AOneHertzFrameShowsPartialFramesFromTheFirstPoint)
{
    // Every point of a signal alternating between -1 and 1 holds the level 0
    // strictly inside: the third point triggers.
    Scope scope;
    // At 1 Hz a full period takes 48,000 samples, but the loop below runs at most 100 x 64 =
    // 6,400. A frame can only appear in that time if partial frames are published.
    scope.frequency.setCompressed({1.0f});
    scope.setMode(0, 0);
    std::vector<float> alternating(64);
    // The chunk length is even, so the alternation continues unbroken when the same block is
    // played again and again.
    for (size_t j = 0; j < alternating.size(); ++j) {
        alternating[j] = j % 2 == 0 ? -1.0f : 1.0f;
    }
    scope.a.set(alternating);
    // -1 stands for no frame seen yet and also ends the loop, so the count checked is that of the
    // very first frame.
    int32_t firstCount = -1;
    for (int chunk = 0; chunk < 100 && firstCount < 0; ++chunk) {
        ASSERT_TRUE(scope.run());
        if (scope.handshake() == 2) {
            firstCount = scope.scope.at<int32_t>(16);
        }
    }
    EXPECT_EQ(scope.scope.node->getPointStep(), 36408);
    EXPECT_EQ(firstCount, 1) << "a partial frame of one point after the trigger";
}

} // namespace
} // namespace tmo::core
