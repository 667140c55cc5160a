// The arpeggiator engine on a test engine's context, stopped (free
// running at 120 beats per minute) or on a scripted transport: each mode's
// order, octaves and their fold, the held-note limits, gates, the grid a
// start snaps to, humanize, release and pressure; and the bounds on peer
// settings and on events between samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/midi/AbstractArpeggiatorComponentNode.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::core {
namespace {

// Beat positions are fixed point with 32 fractional bits, so BEAT / 4 is a quarter beat. At 120
// beats per minute and 48,000 frames a second, one beat lasts 24,000 frames.
constexpr std::int64_t BEAT = std::int64_t(1) << 32;
constexpr std::uint32_t FRAMES = 64;

// Times are in 1/256 of a frame, so frame 10 is written 10 * 256. The tests pass type 0 for a
// press and 1 for a release. A pressure event carries its amount in the velocity field too, which
// is why the parameter is just called value.
engine::NoteEvent note(std::int32_t time, std::int32_t type, std::int32_t key, float value = 0.8f,
                       std::int32_t channel = 0)
{
    engine::NoteEvent e{};
    e.time = time;
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = value;
    return e;
}

// An engine whose hooks the test sets.
class ScriptedArpeggiator : public AbstractArpeggiatorComponentNode {
public:
    ScriptedArpeggiator() : AbstractArpeggiatorComponentNode(nullptr) { setEnabled(true); }
    void getRate(engine::BeatTime& value) override { value = rateValue; }
    double getGateLength() override { return gate; }
    bool allowsOverlappingNotes() override { return overlapping; }
    bool terminatesNotesImmediately() override { return terminate; }
    double getHumanize() override { return humanize; }
    bool isFreeRunning() override { return freeRunning; }

    // The hooks return these fields as they stand, so a test can change one between blocks and
    // keep the notes already held. The default rate gives steps of 6,000 frames.
    engine::BeatTime rateValue = BEAT / 4;
    // A fraction of the step: 0.5 of 6,000 frames sounds for 3,000.
    double gate = 0.5;
    bool overlapping = true;
    bool terminate = false;
    double humanize = 0.0;
    bool freeRunning = false;
};

struct Out {
    // Counted from the first block run, not from the start of the block that sent the event.
    std::int64_t frame;
    std::int32_t type;
    std::int32_t key;
    float value;
};

class ArpeggiatorEngineTest : public ::testing::Test {
protected:
    ArpeggiatorEngineTest()
    {
        // The context keeps a pointer to the fixture's own member, so a test could change the
        // tempo by assigning to it.
        engine.context()->tempo = &tempo;
        arp.connectInport(0, &input.port);
    }
    // Members are destroyed in reverse order, so tempo goes before engine; clearing the pointer
    // keeps the context from referring to a dead double while the engine shuts down.
    ~ArpeggiatorEngineTest() override { engine.context()->tempo = nullptr; }

    // Runs `blocks` blocks, `events` in the first; what the node sent.
    std::vector<Out> run(std::vector<engine::NoteEvent> events, int blocks)
    {
        std::vector<Out> out;
        for (int b = 0; b < blocks; ++b) {
            // Later blocks get an empty list, otherwise the same presses and releases would arrive
            // again in every block.
            input.set(b == 0 ? events : std::vector<engine::NoteEvent>{});
            arp.process(engine.context());
            const engine::EventBufferBase* o = static_cast<engine::EventOutport*>(arp.getOutport(0))->resolveEvents();
            for (std::uint32_t i = 0; o != nullptr && i < o->count; ++i) {
                const auto& e = o->event<engine::NoteEvent>(i);
                // The shift drops the fraction of a frame. In the third block elapsed is 128, so
                // an event at 10 * 256 is recorded at frame 138.
                out.push_back({elapsed + (e.time >> 8), e.type, e.key, e.velocity});
            }
            // Carries over between calls to run, so a test can run in stages on one time line;
            // after a call it is the frame just past the last block.
            elapsed += FRAMES;
        }
        return out;
    }
    // Takes at most count keys and returns fewer when fewer notes started, so a comparison with
    // the expected list also catches missing notes.
    static std::vector<std::int32_t> onKeys(const std::vector<Out>& out, std::size_t count)
    {
        std::vector<std::int32_t> keys;
        for (const Out& o : out) {
            if (o.type == engine::NoteEvent::noteOn && keys.size() < count) {
                keys.push_back(o.key);
            }
        }
        return keys;
    }
    // All keys are pressed at time 0, but their order in the list is kept as the order of
    // pressing, which FLOW depends on.
    static std::vector<engine::NoteEvent> chord(std::vector<std::int32_t> keys)
    {
        std::vector<engine::NoteEvent> events;
        for (std::int32_t k : keys) {
            events.push_back(note(0, 0, k));
        }
        return events;
    }

    engine::test::TestEngine engine{48000, FRAMES};
    double tempo = 120.0;
    test::EventSource<engine::NoteEvent> input{12, 256};
    ScriptedArpeggiator arp;
    std::int64_t elapsed = 0;
};

TEST_F(ArpeggiatorEngineTest, EachModePlaysItsOrder)
{
    using N = AbstractArpeggiatorComponentNode;
    struct Case {
        std::uint32_t mode;
        std::vector<std::int32_t> pressed, expected;
    };
    // The pressed order of gce is neither rising nor falling, so FLOW cannot be mistaken for UP or
    // DOWN. The thumb and pinky modes alternate one outer key with the others, which four keys
    // show more clearly.
    const std::vector<std::int32_t> gce = {67, 60, 64}, four = {60, 64, 67, 72};
    // Several lists run past one cycle to show how it wraps: UP_DOWN plays its top key 67 once at
    // the turn, while UP_THEN_DOWN plays it twice.
    const Case cases[] = {
        {N::UP, gce, {60, 64, 67, 60}},
        {N::FLOW, gce, {67, 60, 64, 67}},
        {N::DOWN, gce, {67, 64, 60, 67}},
        {N::UP_DOWN, gce, {60, 64, 67, 64, 60}},
        {N::UP_THEN_DOWN, gce, {60, 64, 67, 67, 64, 60}},
        {N::DOWN_UP, gce, {67, 64, 60, 64}},
        {N::CONVERGE_UP, gce, {60, 67, 64}},
        {N::CONVERGE_DOWN, gce, {67, 60, 64}},
        {N::DIVERGE_UP, gce, {64, 67, 60}},
        {N::DIVERGE_DOWN, gce, {64, 60, 67}},
        {N::THUMB_UP, four, {60, 64, 60, 67, 60, 72}},
        {N::THUMB_DOWN, four, {72, 67, 72, 64, 72, 60}},
        {N::PINKY_UP, four, {60, 72, 64, 72, 67, 72}},
        {N::PINKY_DOWN, four, {72, 60, 67, 60, 64, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new engine for each mode, so neither held keys nor the step position carry over from
        // the case before.
        ScriptedArpeggiator a;
        a.mode = c.mode;
        a.connectInport(0, &input.port);
        std::vector<Out> out;
        // 700 blocks are 44,800 frames, room for seven steps of 6,000; the longest expected list
        // has six.
        for (int b = 0; b < 700; ++b) {
            input.set(b == 0 ? chord(c.pressed) : std::vector<engine::NoteEvent>{});
            a.process(engine.context());
            const engine::EventBufferBase* o = static_cast<engine::EventOutport*>(a.getOutport(0))->resolveEvents();
            for (std::uint32_t i = 0; i < o->count; ++i) {
                const auto& e = o->event<engine::NoteEvent>(i);
                out.push_back({b * std::int64_t(FRAMES) + (e.time >> 8), e.type, e.key, e.velocity});
            }
        }
        EXPECT_EQ(onKeys(out, c.expected.size()), c.expected);
    }
}

TEST_F(ArpeggiatorEngineTest, OctavesExtendThePatternAndFoldAboveTheTopKey)
{
    arp.mode = AbstractArpeggiatorComponentNode::UP;
    arp.setOctaves(1);
    EXPECT_EQ(onKeys(run(chord({64, 60}), 600), 4), (std::vector<std::int32_t>{60, 64, 72, 76}));

    ScriptedArpeggiator high;
    high.setOctaves(1);
    high.connectInport(0, &input.port);
    input.set({note(0, 0, 120)});
    high.process(engine.context());
    // An assertion that stops the test, because the next check indexes the second entry. The
    // folded octave stays in the pattern as a duplicate key.
    ASSERT_EQ(high.getPattern().size(), 2u);
    EXPECT_EQ(high.getPattern()[1].key, 120); // 132 folds to 120
    // Peer values: octaves below 0 count as 0, above 10 as 10.
    high.setOctaves(-3);
    EXPECT_EQ(high.octaves, 0);
    high.setOctaves(1000);
    EXPECT_EQ(high.octaves, 10);
    // One held key gives one entry for its own octave and ten above it. No block is processed
    // after setOctaves, so the pattern has to be up to date without one.
    EXPECT_EQ(high.getPattern().size(), 11u);
}

TEST_F(ArpeggiatorEngineTest, AllStartsEveryNoteAtEachStepAndAdvancesTheOctaveFromTheSecond)
{
    arp.mode = AbstractArpeggiatorComponentNode::ALL;
    arp.setOctaves(1);
    // One block is enough because the first step falls inside it. The limit of 10 is above the six
    // keys expected, so extra notes would show.
    const std::vector<Out> out = run(chord({60, 64, 67}), 1);
    EXPECT_EQ(onKeys(out, 10), (std::vector<std::int32_t>{60, 64, 67, 72, 76, 79}));
    EXPECT_EQ(arp.octaveIndex, 0);
    run({}, 100); // the second step
    EXPECT_EQ(arp.octaveIndex, 1);
    // 195 blocks in all make 12,480 frames, past the third step at about 12,000; with two octaves
    // the index wraps from 1 back to 0.
    run({}, 94);
    EXPECT_EQ(arp.octaveIndex, 0);
}

TEST_F(ArpeggiatorEngineTest, HeldNotesKeepTheirPatternAndTheThirtyThirdIsDropped)
{
    std::vector<engine::NoteEvent> many;
    for (std::int32_t k = 0; k < 33; ++k) {
        // Keys 40 to 72, so 72 is the thirty-third and the one that finds no room. Its release
        // below therefore matches no held note.
        many.push_back(note(0, 0, 40 + k));
    }
    run(many, 1);
    EXPECT_EQ(arp.getHeldCount(), 32u);
    const std::vector<Out> off = run({note(0, 1, 72)}, 1);
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.front().type, engine::NoteEvent::noteOff); // passed through, unmatched
    EXPECT_EQ(off.front().key, 72);
    // A repeated note-on only changes the velocity.
    const auto before = arp.getPattern().size();
    run({note(0, 0, 41, 0.2f)}, 1);
    EXPECT_EQ(arp.getPattern().size(), before);
    // Key 41 was pressed second, hence index 1.
    EXPECT_EQ(arp.getHeld(1).velocity, 0.2f);
}

TEST_F(ArpeggiatorEngineTest, GatesSetTheNoteLengthAndAGateOfZeroKeepsStepping)
{
    struct Case {
        double gate;
        bool overlapping;
        std::int64_t length; // frames at 120 beats per minute
    };
    // With steps of 6,000 frames, a gate of 1.5 lasts 9,000 when notes may overlap and is cut to
    // one step when they may not.
    for (const Case c : {Case{0.5, true, 3000}, Case{1.5, true, 9000}, Case{1.5, false, 6000}}) {
        SCOPED_TRACE(c.gate);
        ScriptedArpeggiator a;
        a.gate = c.gate;
        a.overlapping = c.overlapping;
        a.connectInport(0, &input.port);
        a.mode = AbstractArpeggiatorComponentNode::UP;
        // Key 60's first note, which the next two steps (64, 67) leave sounding.
        std::int64_t on = -1, off = -1;
        // 19,200 frames, well past the longest gate. Key 60 comes round again at about 18,000, but
        // on and off keep only their first values.
        for (int b = 0; b < 300; ++b) {
            input.set(b == 0 ? chord({60, 64, 67}) : std::vector<engine::NoteEvent>{});
            a.process(engine.context());
            const engine::EventBufferBase* o = static_cast<engine::EventOutport*>(a.getOutport(0))->resolveEvents();
            for (std::uint32_t i = 0; i < o->count; ++i) {
                const auto& e = o->event<engine::NoteEvent>(i);
                const std::int64_t frame = b * std::int64_t(FRAMES) + (e.time >> 8);
                if (e.key == 60 && e.type == engine::NoteEvent::noteOn && on < 0) {
                    on = frame;
                } else if (e.key == 60 && e.type == engine::NoteEvent::noteOff && off < 0) {
                    off = frame;
                }
            }
        }
        ASSERT_GE(on, 0);
        ASSERT_GT(off, on);
        EXPECT_NEAR(double(off - on), double(c.length), 1.0);
    }
    arp.gate = 0.0;
    EXPECT_TRUE(onKeys(run(chord({60, 64}), 400), 10).empty());
    EXPECT_GE(arp.stepIndex, 0); // stepping all the same
}

TEST_F(ArpeggiatorEngineTest, HumanizeZeroKeepsExactTimesAndVelocities)
{
    arp.mode = AbstractArpeggiatorComponentNode::UP;
    const std::vector<Out> out = run(chord({60, 64}), 400);
    std::vector<std::int64_t> ons;
    for (const Out& o : out) {
        if (o.type == engine::NoteEvent::noteOn) {
            ons.push_back(o.frame);
            EXPECT_EQ(o.value, 0.8f);
        }
    }
    ASSERT_GE(ons.size(), 4u);
    // Steps on the free-running grid: a quarter beat, 6,000 frames within
    // one frame of the tempo increment's truncation.
    for (std::size_t k = 1; k < ons.size(); ++k) {
        // Each step is measured from the first with the same tolerance of one frame, so an error
        // that grew from step to step would fail.
        EXPECT_NEAR(double(ons[k] - ons[0]), 6000.0 * double(k), 1.0) << k;
    }
}

TEST_F(ArpeggiatorEngineTest, ReleasingWithTerminateStopsTheKeysNotesAtOnce)
{
    arp.terminate = true;
    // The note would last 5,400 frames by its gate, so a note-off in the second block can only
    // come from the release.
    arp.gate = 0.9;
    run(chord({60}), 1);
    const std::vector<Out> out = run({note(10 * 256, 1, 60)}, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, engine::NoteEvent::noteOff);
    // After two blocks elapsed is 128, so the release is expected at 128 - 64 + 10 = 74.
    EXPECT_EQ(out[0].frame, elapsed - FRAMES + 10);
    EXPECT_TRUE(arp.getSounding().empty());
}

TEST_F(ArpeggiatorEngineTest, PressureBecomesTheVelocityOfLaterStepsAndReachesTheSoundingNote)
{
    // The long gate keeps the first note sounding in the second block, where the pressure event
    // must reach it.
    arp.gate = 0.9;
    run(chord({60}), 1);
    const std::vector<Out> pressed = run({note(0, engine::NoteEvent::pressureExpression, 60, 0.3f)}, 1);
    ASSERT_FALSE(pressed.empty());
    EXPECT_EQ(pressed[0].type, engine::NoteEvent::pressureExpression);
    // Ends at frame 6,528, just past the second step at about 6,000, the first to start after the
    // pressure changed.
    const std::vector<Out> later = run({}, 100);
    bool found = false;
    for (const Out& o : later) {
        if (o.type == engine::NoteEvent::noteOn) {
            EXPECT_FLOAT_EQ(o.value, 0.3f);
            found = true;
        }
    }
    // Without this the test would pass even if no later note had started, since the loop would
    // check nothing.
    EXPECT_TRUE(found);
}

TEST_F(ArpeggiatorEngineTest, EventsBetweenSamplesAreTakenAtTheirSampleAndNoNoteSticks)
{
    arp.gate = 0.9;
    // 77/256 of the way from frame 5 to frame 6; the note is expected at 5.
    const std::vector<Out> on = run({note(5 * 256 + 77, 0, 60)}, 1);
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on[0].frame, 5);
    // Switched on only after the note has started, so the release in the next block ends it at
    // once instead of leaving it to its gate.
    arp.terminate = true;
    run({note(20 * 256 + 200, 1, 60)}, 1);
    EXPECT_EQ(arp.getHeldCount(), 0u);
    EXPECT_TRUE(arp.getSounding().empty());
}

TEST_F(ArpeggiatorEngineTest, DegenerateStepLengthsKeepToTheirBounds)
{
    arp.rateValue = 0; // would divide by zero when snapping
    run(chord({60}), 2);
    EXPECT_EQ(arp.nominalNext - arp.humanizedNext, 0);
    arp.rateValue = -BEAT;
    run({}, 2);
    // Adding a step this long to a positive position would overflow 64 bits, so the engine has to
    // limit the rate before using it. Key 60 stays held through all three rates.
    arp.rateValue = INT64_MAX;
    run({}, 2);
    EXPECT_LE(arp.nominalNext, AbstractArpeggiatorComponentNode::MAX_RATE * 2);
}

// A transport that starts playing at a position: the histories the engine
// reads while it plays.
TEST_F(ArpeggiatorEngineTest, AStartPlaysAtOnceWithinAThirtySecondOfTheGridAndWaitsLater)
{
    // At 1/64 beat the start is 375 frames past the grid line and the note plays at once. At 1/16
    // beat it is 1,500 frames past, so the note waits for the next quarter-beat line, 6,000 -
    // 1,500 = 4,500 frames on.
    for (const auto& [offset, expectedWait] :
         {std::pair<double, std::int64_t>{1.0 / 64.0, 0}, std::pair<double, std::int64_t>{1.0 / 16.0, 4500}}) {
        SCOPED_TRACE(offset);
        ScriptedArpeggiator a;
        a.connectInport(0, &input.port);
        input.set(chord({60}));
        a.process(engine.context()); // held while stopped
        std::vector<std::int64_t> positions(4096), continuous(4096);
        engine::Context& c = *engine.context();
        c.positionHistory = {0, 4096, positions.data()};
        c.continuousHistory = {0, 4096, continuous.data()};
        c.advancing = true;
        const std::int64_t start = std::int64_t((1.0 + offset) * double(BEAT));
        std::int64_t firstOn = -1;
        // Advanced before each write, so the first position lands at index 0.
        std::int32_t write = -1;
        for (int b = 0; b < 200 && firstOn < 0; ++b) {
            input.set({});
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                write = (write + 1) % 4096;
                const std::int64_t n = b * std::int64_t(FRAMES) + i;
                // Worked out from the frame number each time, multiplying before dividing, because
                // BEAT / 24000 is not whole and adding a truncated increment would drift.
                positions[write] = start + std::int64_t((__int128(n) * BEAT) / 24000);
                continuous[write] = positions[write];
            }
            // Set once the whole block is written and before process, so the newest entry is the
            // position of the block's last frame.
            c.positionHistory.newest = c.continuousHistory.newest = write;
            a.process(&c);
            const engine::EventBufferBase* o = static_cast<engine::EventOutport*>(a.getOutport(0))->resolveEvents();
            for (std::uint32_t i = 0; i < o->count && firstOn < 0; ++i) {
                // Note-offs are skipped, since the note held while stopped may end here.
                if (o->event<engine::NoteEvent>(i).type == engine::NoteEvent::noteOn) {
                    firstOn = b * std::int64_t(FRAMES) + (o->timeAt(i) >> 8);
                }
            }
        }
        // The histories point into vectors local to this pass, so they are detached before those
        // go out of scope. Clearing advancing also lets the next pass begin with the transport
        // stopped.
        c.positionHistory = {};
        c.continuousHistory = {};
        c.advancing = false;
        EXPECT_NEAR(double(firstOn), double(expectedWait), 1.0);
    }
}

} // namespace
} // namespace tmo::core
