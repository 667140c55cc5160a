// The pitch-bend input's processor on a test engine's context: the bend's
// scale, its channel, and the glide that settles on the target.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/midi/PitchBendInputProcessor.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::EventSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

// Feeds raw MIDI messages to the processor and reads both its smoothing state and its audio
// output. Each test connects one event source, processes a block of 128 frames through run, and
// then compares the samples with the target that the last accepted bend gives.
constexpr std::uint32_t FRAMES = 128;
constexpr engine::PortType MONO = 0, MIDI_EVENTS = 11;

// Packs the message with the status in the lowest byte: 0xE0, 0, 0x50 becomes 0x5000E0, at time 0.
engine::MidiEvent bend(std::uint8_t status, std::uint8_t low, std::uint8_t high)
{
    return {0, std::uint32_t(status) | std::uint32_t(low) << 8 | std::uint32_t(high) << 16};
}

class PitchBendInputProcessorTest : public ::testing::Test {
protected:
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }
    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(PitchBendInputProcessorTest, BendsScaleToTheRangeAndGlideThere)
{
    struct Row {
        std::uint8_t status, low, high;
        float target;
    };
    // The two data bytes form a 14-bit value, low plus 128 times high, with its centre at 8192.
    // Full down reaches -2 exactly, but full up is 16383, only 8191 above the centre, and stops
    // just short of 2.
    const Row rows[] = {
        {0xE0, 0x00, 0x40, 0.0f},
        {0xE0, 0x7F, 0x7F, 2.0f * 8191 / 8192}, // 1.999756
        {0xE0, 0x00, 0x00, -2.0f},
        {0xE1, 0x00, 0x00, 0.0f}, // MIDI channel 2: ignored
        {0xB0, 0x00, 0x00, 0.0f}, // a controller: ignored
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.status) << " " << int(row.low) << " " << int(row.high));
        auto p = makeProcessor<PitchBendInputProcessor>({MIDI_EVENTS}, {MONO});
        EventSource<engine::MidiEvent> input(MIDI_EVENTS);
        p->connectInport(0, &input.port);
        input.set({bend(row.status, row.low, row.high)});
        run(*p);
        input.set({});
        // This already holds the target after one block, while the samples are still on their way
        // to it.
        EXPECT_EQ(float(p->smoothed.current), row.target);
        // The pointer is fetched once and read again after the 200 further blocks, about half a
        // second of sound.
        const engine::AudioBuffer* out = audioOut(*p, 0);
        if (row.target != 0.0f) {
            // A glide: quick at first, never past the target.
            EXPECT_FALSE(out->isCompressed());
            EXPECT_NE(sampleAt(out, 0), 0.0f);
            for (std::uint32_t i = 1; i < FRAMES; ++i) {
                ASSERT_LE(std::fabs(sampleAt(out, i)), std::fabs(row.target)) << i;
                ASSERT_GE(std::fabs(sampleAt(out, i)), std::fabs(sampleAt(out, i - 1))) << i;
            }
        }
        for (int c = 0; c < 200; ++c) {
            run(*p);
        }
        // Settled: one constant frame holding the target.
        EXPECT_TRUE(out->isCompressed());
        EXPECT_EQ(out->samples()[0], row.target);
        EXPECT_EQ(out->samples()[7], row.target);
    }
}

TEST_F(PitchBendInputProcessorTest, TheLastBendOfAChunkWinsAndTheStepNearTheTargetIsBounded)
{
    auto p = makeProcessor<PitchBendInputProcessor>({MIDI_EVENTS}, {MONO});
    EventSource<engine::MidiEvent> input(MIDI_EVENTS);
    p->connectInport(0, &input.port);
    input.set({bend(0xE0, 0, 0), bend(0xE0, 0, 0x50)});
    run(*p);
    // 0x50 times 128 is 10240, 2048 above the centre, so the target is 0.5. The first bend alone
    // would give -2.
    const float target = float(0x50 * 128 - 8192) * 0x1p-13f * 2.0f;
    EXPECT_EQ(float(p->smoothed.current), target);
    // Widening 0.1f keeps its float rounding error, which would exceed the tolerance of 1e-15 if
    // plain 0.1 stood here.
    const double limit = 4.0 * double(0.1f) / 48000; // span 4, per frame
    EXPECT_NEAR(p->smoothed.minimumStep, limit, 1e-15);
    const engine::AudioBuffer* out = audioOut(*p, 0);
    for (std::uint32_t i = 1; i < FRAMES; ++i) {
        const double step = std::fabs(double(sampleAt(out, i)) - sampleAt(out, i - 1));
        // A step proportional to the square of the distance left shrinks faster than the distance
        // and would never arrive, so a minimum step finishes the glide.
        const double left = std::fabs(target - double(sampleAt(out, i - 1)));
        // Either the quadratic step or, near the target, at most the limit.
        ASSERT_TRUE(step <= limit * 1.0001 || step <= left * left * p->smoothed.followRate * 1.0001) << i;
    }
}

} // namespace
} // namespace tmo::common_atoms
