// The event gate, the timer, the boolean value source and the two-input arithmetic.

#include "engine/processor/EventProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine::test {
namespace {

// Drives small event and arithmetic processors one block at a time with hand-made input and checks
// the events or samples that come out. Where there are inputs, they are connected before
// setParent, after which the test calls processFunc itself. Event times count 256ths of a frame
// from the start of the block, so ticks from several blocks are compared after adding each block's
// offset. State that outlives a block, such as the timer's phase or a value in force, is tested by
// calling the same processor again.
constexpr uint kBlock = 256;

std::vector<std::int32_t> tickTimes(const EventBufferBase& events) {
    std::vector<std::int32_t> times;
    for (std::uint32_t i = 0; i < events.count; ++i)
        times.push_back(events.timeAt(i));
    return times;
}

struct Timer {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {0}, {8}, getOversamplingOneX()};
    TimerProcessor processor{&layout, nullptr};
    AudioSource pitch{1, kBlock};
    Timer() {
        processor.connectInport(0, pitch.port.get());
        processor.setParent(nullptr);
    }
    // The reference is to the outport's own buffer, so callers read it before running the next
    // block.
    const EventBufferBase& run() {
        processor.processFunc.call(engine.context());
        return *static_cast<EventOutport*>(processor.getOutport(0))->getBuffer();
    }
};

TEST(TimerProcessorTest, PitchSixtyNineTicksEvery109FramesAcrossBlocks) {
    Timer t;
    t.pitch.constant(69.0f);
    std::vector<double> ticks;
    for (int block = 0; block < 4; ++block)
        for (std::int32_t time : tickTimes(t.run()))
            ticks.push_back(block * double(kBlock) + time / 256.0);
    // Ticks fall at multiples of 109.09 frames from 0: the tenth, at 9 x 109.09 = 981.8, is inside
    // the four blocks, and the next, at 1,090.9, is not.
    ASSERT_EQ(ticks.size(), 10u); // 1,024 frames / 109.09
    // The tolerance is one time unit, 1/256 of a frame, plus a small margin for the arithmetic.
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], double(i) * 48000.0 / 440.0, 1.0 / 256 + 1e-3) << i;
    EXPECT_NE(std::fmod(ticks[1], 1.0), 0.0) << "ticks keep their fraction of a frame";
}

TEST(TimerProcessorTest, VaryingPitchTicksFrameByFrameAndAboveTheRateSeveralPerFrame) {
    Timer t;
    // 69 + 12 x 7 semitones = 56,320 Hz, above the 48 kHz rate, then a very low pitch.
    std::vector<float> samples(kBlock, 0.0f);
    samples[0] = samples[1] = 69.0f + 12 * 7;
    for (uint i = 2; i < kBlock; ++i)
        samples[i] = -100.0f;
    t.pitch.set(samples);
    // At 56,320 Hz a period is 48000 / 56320 = 0.85 frame, about 218 time units. Ticks near 0, 218
    // and 436 fall in frames 0 and 1; the following one, near 654, is not reached because the
    // pitch has dropped by frame 2.
    const std::vector<std::int32_t> times = tickTimes(t.run());
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(times[0], 0);
    EXPECT_LT(times[1], 256) << "a second tick inside frame 0";
    EXPECT_LT(times.back(), 512) << "nothing after the pitch drops";
}

// A pitch too high for any buffer, or infinite, returns with at most a full buffer and keeps ticking sanely.
TEST(TimerProcessorTest, RunawayPitchesReturnWithAtMostAFullBuffer) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float pitch : {300.0f, inf, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(pitch);
        Timer t;
        t.pitch.constant(pitch);
        for (int block = 0; block < 2; ++block)
            EXPECT_LE(t.run().count, EventBufferBase::kMaxCapacity);
        // An infinite or NaN phase would stay that way whatever finite step is added later, and
        // the timer could not return to normal ticking.
        EXPECT_TRUE(std::isfinite(t.processor.phase));
        std::vector<float> varying(kBlock, pitch);
        t.pitch.set(varying);
        EXPECT_LE(t.run().count, EventBufferBase::kMaxCapacity);
        t.pitch.constant(69.0f);
        // The first block at 440 Hz goes unchecked, as it may still show what the runaway pitch
        // left behind. In the next one, 256 / 109.09 = 2.35 periods leave room for two or three
        // ticks.
        t.run();
        EXPECT_LE(t.run().count, 3u) << "back to 440 Hz";
    }
}

TEST(EventSwitchProcessorTest, EventsPassWhereTheGateIsOn) {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {12, 26}, {12}, getOversamplingOneX()};
    EventSwitchProcessor processor{&layout, nullptr};
    EventSource notes{12};
    EventSource gate{26};
    processor.connectInport(0, notes.port.get());
    processor.connectInport(1, gate.port.get());
    processor.setParent(nullptr);
    auto note = [](std::int32_t time, std::int32_t key) {
        NoteEvent e{};
        e.time = time;
        e.key = key;
        return e;
    };
    auto keysOut = [&] {
        processor.processFunc.call(engine.context());
        const EventBufferBase& out = *static_cast<EventOutport*>(processor.getOutport(0))->getBuffer();
        std::vector<std::int32_t> keys;
        for (std::uint32_t i = 0; i < out.count; ++i)
            keys.push_back(out.event<NoteEvent>(i).key);
        return keys;
    };
    // Note 2 comes one time unit before frame 100 and is dropped; note 3 comes 17 units into that
    // frame and passes. The notes are sent once and serve all three gate settings.
    notes.send({note(frameToTime(10), 1), note(frameToTime(99) + 255, 2), note(frameToTime(100) + 17, 3),
                note(frameToTime(200), 4)});
    gate.send({BoolEvent{kCarriedOver, false}, BoolEvent{frameToTime(100), true}});
    EXPECT_EQ(keysOut(), (std::vector<std::int32_t>{3, 4})) << "sub-frame times within frame 100 pass";
    gate.send({BoolEvent{kCarriedOver, true}});
    EXPECT_EQ(keysOut(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    gate.send({BoolEvent{kCarriedOver, false}});
    EXPECT_TRUE(keysOut().empty());
}

TEST(BoolAttributeProcessorTest, AMessageGivesOneEventNextBlockThenTheProcessorSleeps) {
    TestEngine engine{48000, kBlock};
    BoolAttributeProcessor processor;
    processor.setParent(nullptr);
    const EventBufferBase& out = *processor.outport.getBuffer();
    ASSERT_EQ(out.count, 1u);
    EXPECT_FALSE(out.event<BoolEvent>(0).value);

    processor.processFunc.call(engine.context());
    EXPECT_TRUE(processor.suspended);
    EXPECT_TRUE(processor.processFunc.isEmpty()) << "not called while nothing changes";

    ArgumentsToNode arguments;
    arguments.addBool(true);
    processor.processMessage(BoolAttributeProcessor::kSetValueMessage, &arguments);
    ASSERT_FALSE(processor.processFunc.isEmpty());
    processor.processFunc.call(engine.context());
    // A change gives two events, the carried-over one and then the new value at time 0. One block
    // later a single carried-over event remains, now with the new value.
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out.timeAt(0), kCarriedOver);
    EXPECT_EQ(out.timeAt(1), 0);
    EXPECT_TRUE(out.event<BoolEvent>(1).value);

    processor.processFunc.call(engine.context());
    EXPECT_TRUE(processor.processFunc.isEmpty());
    EXPECT_EQ(out.count, 1u) << "the value in force stays carried over";
    EXPECT_TRUE(out.event<BoolEvent>(0).value);
}

TEST(ArithmeticProcessorTest, StereoSumAndStereoByMonoProduct) {
    TestEngine engine{48000, 4};
    PortLayout stereo{nullptr, {}, {1}, getOversamplingOneX()};
    AudioSource a{2, 4};
    AudioSource b{2, 4};
    AudioSource mono{1, 4};
    a.set({1, 2, 3, 4, 5, 6, 7, 8});
    b.constant(0.5f);
    mono.set({2, 0, -1, 10});

    AdditionProcessor22 addition{&stereo, nullptr};
    addition.connectInport(0, a.port.get());
    addition.connectInport(1, b.port.get());
    addition.setParent(nullptr);
    addition.processFunc.call(engine.context());
    const AudioBuffer& sum = *addition.output.getBuffer();
    ASSERT_EQ(sum.channels, 2u);
    // The loop below reads eight separate samples, so the sum must be stored in full even though b
    // is constant.
    ASSERT_FALSE(sum.isCompressed());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sum.samples()[i], float(i + 1) + 0.5f) << i;

    MultiplicationProcessor21 product{&stereo, nullptr};
    product.connectInport(0, a.port.get());
    product.connectInport(1, mono.port.get());
    product.setParent(nullptr);
    product.processFunc.call(engine.context());
    // Each mono sample scales both channels of its frame: frame 2 holds 5 and 6, and -1 makes them
    // -5 and -6. These products are exact in binary, so no tolerance is needed.
    const std::vector<float> expected{2, 4, 0, 0, -5, -6, 70, 80};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(product.output.getBuffer()->samples()[i], expected[std::size_t(i)]) << i;
}

} // namespace
} // namespace engine::test
