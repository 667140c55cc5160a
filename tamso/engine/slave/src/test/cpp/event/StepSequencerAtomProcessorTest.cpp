// The step sequencer on a scripted transport: the per-frame histories the
// transport node writes (flags, positions), its tables and tempo, chunk by
// chunk. Steps on the beat grid and their wrap, the realignment at a start,
// shuffle, the alignment delay, resets, and the bounds on peer values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/event/StepSequencerAtomProcessor.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;

constexpr std::int32_t CARRIED = engine::kCarriedOver;
constexpr std::int64_t BEAT = std::int64_t(1) << 32;

// A transport at 120 beats per minute and 48,000 Hz that the test starts,
// stops and moves; it fills the context's histories and tables per chunk.
class ScriptedTransport {
public:
    static constexpr std::int32_t DEPTH = 4096;

    explicit ScriptedTransport(engine::Context& context) : context(context)
    {
        context.tempo = &tempo;
        context.transportFlagHistory = {0, DEPTH, flags.data()};
        context.positionHistory = {0, DEPTH, positions.data()};
    }
    ~ScriptedTransport()
    {
        context.transportFlagHistory = {};
        context.positionHistory = {};
        context.beatTimeTable = nullptr;
        context.advances = nullptr;
        context.unwrappedPositions = nullptr;
        context.tempo = nullptr;
    }
    void start(double beats)
    {
        playing = true;
        startPending = true;
        frameCount = 0;
        origin = std::int64_t(beats * double(BEAT));
    }
    // Fills the context for the next chunk of `length` frames.
    void next(std::uint32_t length)
    {
        context.chunkLength = length;
        table.assign(length + 1, 0);
        advances.assign(length, 0);
        for (std::uint32_t i = 0; i <= length; ++i) {
            table[i] = playing ? origin + positionAfter(frameCount + i) : origin;
        }
        for (std::uint32_t i = 0; i < length; ++i) {
            advances[i] = table[i + 1] - table[i];
            write = (write + 1) % DEPTH;
            flags[write] = std::uint8_t((playing ? 1 : 0) | (i == 0 && startPending ? 2 : 0));
            positions[write] = table[i];
        }
        context.transportFlagHistory.newest = write;
        context.positionHistory.newest = write;
        context.advancing = playing;
        context.beatTimeTable = table.data();
        context.unwrappedPositions = table.data();
        context.advances = advances.data();
        context.chunkAdvance = table[length] - table[0];
        context.blockBeatTime = table[0];
        startPending = false;
        if (playing) {
            frameCount += length;
        }
    }
    // Frame n after the start: n × 2^32 / 24,000, truncated cumulatively.
    static std::int64_t positionAfter(std::int64_t n) { return std::int64_t((__int128(n) * BEAT) / 24000); }

    engine::Context& context;
    double tempo = 120.0;
    bool playing = false;
    bool startPending = false;
    std::int64_t origin = 0;
    std::int64_t frameCount = 0;
    std::int32_t write = DEPTH - 1;
    std::vector<std::uint8_t> flags = std::vector<std::uint8_t>(DEPTH, 0);
    std::vector<std::int64_t> positions = std::vector<std::int64_t>(DEPTH, 0);
    std::vector<std::int64_t> table, advances;
};

struct Sequencer {
    explicit Sequencer(float stepsPerBeat, std::int32_t count, bool synced = true)
        : p(test::makeProcessor<StepSequencerAtomProcessor>({0, 26, 26, 25, 8}, {13}))
    {
        rate.constant(stepsPerBeat);
        sync.set({{CARRIED, synced}});
        groove.set({{CARRIED, false}});
        steps.set({{CARRIED, count}});
        p->connectInport(0, &rate.port);
        p->connectInport(1, &sync.port);
        p->connectInport(2, &groove.port);
        p->connectInport(3, &steps.port);
        p->connectInport(4, &resets.port);
    }
    test::MadeProcessor<StepSequencerAtomProcessor> p;
    AudioSource rate{512};
    EventSource<engine::BoolEvent> sync{26}, groove{26};
    EventSource<engine::IntEvent> steps{25};
    EventSource<engine::Event> resets{8};
};

// {global frame, step} of every change the sequencer outputs.
using Steps = std::vector<std::pair<std::int64_t, std::int32_t>>;

class StepSequencerAtomProcessorTest : public ::testing::Test {
protected:
    // Runs `chunks` chunks of `length` frames and collects the steps output
    // from then on (the carried state element is left out).
    Steps run(Sequencer& s, int chunks, std::uint32_t length = 64)
    {
        Steps out;
        for (int c = 0; c < chunks; ++c) {
            transport.next(length);
            s.p->processFunc.call(engine.context());
            const engine::EventBufferBase* b = s.p->output.getBuffer();
            for (std::uint32_t i = 0; i < b->count; ++i) {
                if (b->timeAt(i) != CARRIED) {
                    out.emplace_back(elapsed + (b->timeAt(i) >> 8), b->event<engine::IntEvent>(i).value);
                }
            }
            s.resets.set({});
            elapsed += length;
        }
        return out;
    }
    engine::test::TestEngine engine{48000, 64};
    ScriptedTransport transport{*engine.context()};
    std::int64_t elapsed = 0;
};

TEST_F(StepSequencerAtomProcessorTest, SixteenthsAdvanceEveryQuarterBeatAndWrapAfterTheCount)
{
    Sequencer s(4.0f, 16);
    transport.start(0.0);
    const Steps steps = run(s, 2000); // 128,000 frames
    ASSERT_GE(steps.size(), 21u);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].second, std::int32_t(k % 16)) << k;
        // A boundary on the last frame of a chunk is taken at the next
        // chunk's first: within a frame of the grid, never drifting.
        EXPECT_NEAR(double(steps[k].first), double(std::max<std::int64_t>(6000 * std::int64_t(k) - 1, 0)), 1.0) << k;
    }
}

TEST_F(StepSequencerAtomProcessorTest, AStartRealignsToTheStepThePositionImplies)
{
    Sequencer s(4.0f, 16);
    run(s, 10); // stopped: running at the tempo
    transport.start(2.1);
    const std::int64_t startedAt = elapsed;
    const Steps steps = run(s, 100);
    ASSERT_FALSE(steps.empty());
    // The next boundary is beat 2.25, 0.15 beat (3,600 frames) on: step 9.
    EXPECT_EQ(steps[0].second, 9);
    EXPECT_NEAR(double(steps[0].first - startedAt), 3600.0, 1.0);
}

TEST_F(StepSequencerAtomProcessorTest, ShuffleDelaysTheOffBeatBoundariesByAnEighthBeat)
{
    engine.context()->shuffleAmount = 1.0f;
    engine.context()->shuffleFactor = 2.0f;
    Sequencer s(4.0f, 16);
    s.groove.set({{CARRIED, true}});
    transport.start(0.0);
    const Steps steps = run(s, 800);
    engine.context()->shuffleAmount = 0.0f;
    engine.context()->shuffleFactor = 0.0f;
    ASSERT_GE(steps.size(), 5u);
    // Quarter and three-quarter beats 3,000 frames late, half beats on time.
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_NEAR(double(steps[k].first - steps[k - 1].first), k % 2 == 1 ? 9000.0 : 3000.0, 1.0) << k;
    }
}

TEST_F(StepSequencerAtomProcessorTest, TheAlignmentDelaySplitsTheChunkWhereTheDelayedStartFalls)
{
    Sequencer s(4.0f, 16);
    engine::Arguments delay;
    delay.addInt(256);
    s.p->processMessage(StepSequencerAtomProcessor::kAlignmentDelayMessage, &delay);
    run(s, 3, 100);
    transport.start(0.0);
    const std::int64_t startedAt = elapsed;
    const Steps steps = run(s, 3, 100);
    // Seen 256 frames later: frame 56 of the third chunk, where step 0 starts.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), (std::pair<std::int64_t, std::int32_t>{startedAt + 256, 0}));
}

TEST_F(StepSequencerAtomProcessorTest, ADelayBeyondTheHistorySeesTheStartOnceAtTheHistorysDepth)
{
    Sequencer s(4.0f, 16);
    s.p->alignmentDelay = 2147483647;
    run(s, 2);
    transport.start(0.0);
    const std::int64_t startedAt = elapsed;
    const Steps steps = run(s, 400);
    std::vector<std::int64_t> zeros;
    for (const auto& [frame, step] : steps) {
        if (step == 0) {
            zeros.push_back(frame - startedAt);
        }
    }
    // Limited to the ring's depth less the chunk: one realignment there,
    // then a step every 6,000 frames (the wrap to 0 after sixteen of them
    // is not reached in 25,600 frames).
    ASSERT_EQ(zeros.size(), 1u);
    EXPECT_EQ(zeros[0], ScriptedTransport::DEPTH - 64);
}

TEST_F(StepSequencerAtomProcessorTest, AResetShowsStepZeroAtItsTimeAndTheNextStepFollowsAStepLengthLater)
{
    Sequencer s(4.0f, 16, false); // four steps a second: 12,000 frames
    run(s, 1);
    s.p->stepIndex = 5;
    s.p->countdown = std::int64_t(1) << 40;
    s.resets.set({{100 * 256 + 7, 0}});
    const std::int64_t blockStart = elapsed;
    // A chunk of 128 frames holds the reset at frame 100.
    const Steps steps = run(s, 200, 128);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].first, blockStart + 100);
    EXPECT_EQ(steps[0].second, 0);
    EXPECT_NEAR(double(steps[1].first - (blockStart + 100)), 12000.0, 1.0);
    EXPECT_EQ(steps[1].second, 1);
}

TEST_F(StepSequencerAtomProcessorTest, OneStepStaysAtZeroAndDegenerateCountsAndRatesAreBounded)
{
    Sequencer one(4.0f, 1);
    EXPECT_TRUE(run(one, 400).empty());
    EXPECT_EQ(one.p->stepIndex, 0);

    // A count of 0 counts as 1 (the realignment divides by it); a rate of 0
    // as 0.001 steps per beat: 1,000 beats a step, a countdown that stays
    // finite and positive.
    Sequencer degenerate(0.0f, 0);
    transport.start(3.0);
    EXPECT_TRUE(run(degenerate, 50).empty());
    EXPECT_EQ(degenerate.p->stepCount, 1);
    EXPECT_GT(degenerate.p->countdown, 990 * BEAT);
    EXPECT_LE(degenerate.p->countdown, 1000 * BEAT);
}

} // namespace
} // namespace tmo::common_atoms
