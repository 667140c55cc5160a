// The automation event sequencers on fixture timelines built from nodes, on
// the scripted transport (120 BPM, 48 kHz): the float member's jump and
// ramps of at most 1/8 beat shaped by the curve table, the stepwise members,
// starts before, on and after points, the three kinds of stop, relocation,
// loop wraps with their overshoot, edits, a destroyed timeline and the
// internal fault.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/AutomationEventSequencer.h"
#include "tmo/test/ScriptedContext.h"
#include "support/FatalStop.h"

namespace tmo::core {
namespace {

using engine::BeatTime;
using test::ScriptedContext;

// Ramp length expected in the single event that a float lane without points yields at its start.
// Its flag is 0, so the pair marks an event that carries no usable automation value.
constexpr int32_t NO_VALUE = INT32_MIN;

// One float event as sent, at its absolute frame.
struct Sent {
    int64_t frame;
    // For an event with a ramp this is the target reached at the ramp's end, not the value at the
    // frame of sending.
    float value;
    // 1 while the lane sets the value; 0 when the lane is empty or when a stop after the last
    // point releases the value.
    int flag;
    // Length in frames from the event to its target; 0 is a jump.
    int32_t ramp;
    // Frame, flag and ramp must match exactly. The value gets a tolerance because targets such as
    // 0.225 come out of floating-point interpolation and need not equal the literal bit for bit.
    bool operator==(const Sent& other) const
    {
        return frame == other.frame && std::fabs(value - other.value) < 1e-6f && flag == other.flag &&
               ramp == other.ramp;
    }
};
// Found by GoogleTest through argument-dependent lookup, so a failed comparison prints the fields
// and not raw bytes.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << s.frame << ", " << s.value << ", " << s.flag << ", " << s.ramp << "}";
}

// One stepwise event as sent.
struct Step {
    int64_t frame;
    int32_t value;
    int flag;
    bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << "{" << s.frame << ", " << s.value << ", " << s.flag << "}";
}

// Builds the shared tables before the processor exists, since a float sequencer shapes its ramps
// with them. This runs for each rig, so building them repeatedly has to be harmless. The returned
// pointer owns the processor.
template <class P>
std::unique_ptr<P> makeSequencer()
{
    engine::buildSharedTables();
    return std::unique_ptr<P>(engine::ProcessorCreatorSingleton<P>::getInstance()->create(nullptr, nullptr));
}

// Fills a clip event from units that are easy to read. Time has 8 fractional bits, so frame 64
// becomes 16384; beats are scaled by 2^32, so 0.5 becomes 2147483648. The tests here use content
// as the starting point of kind 0 and position as the destination of kind 8; fields not named stay
// zero through the value initialisation.
engine::ClipEvent command(int32_t kind, int32_t frame, EngineObjectNode* node, double content = 0.0,
                          double position = 0.0)
{
    engine::ClipEvent event{};
    event.time = frame * 256;
    event.kind = kind;
    event.node = node;
    event.contentPosition = BeatTime(content * 4294967296.0);
    event.position = BeatTime(position * 4294967296.0);
    return event;
}

// A sequencer of kind P fed through its clip-event inport, block by block.
template <class P>
struct Rig {
    Rig() : sequencer(makeSequencer<P>()), input(22, 16) { sequencer->connectInport(0, &input); }

    // One block; `commands` act in it. Collects the block's output.
    void block(uint32_t frames, std::vector<engine::ClipEvent> commands = {}, ScriptedContext::Flags flags = {})
    {
        // A block longer than the scripted transport's limit fails the test but does not end it,
        // as this is an EXPECT.
        EXPECT_LE(frames, ScriptedContext::MAX_FRAMES);
        // Without the clear, the commands of the previous block would act a second time in this
        // one.
        input.getBuffer()->clear();
        for (const engine::ClipEvent& event : commands) {
            input.getBuffer()->append(event);
        }
        sequencer->process(transport.next(frames, flags));
        // The output is read after process and before start advances, because collect adds the
        // block's first frame to times that count from the block's beginning.
        const engine::EventBufferBase* out = sequencer->getOutputEvents();
        for (uint32_t i = 0; i < out->count; ++i) {
            collect(out, i);
        }
        start += frames;
    }
    // Runs whole blocks, so it may pass the limit: after one block of 512, run(12000, 512) ends at
    // 12288 and includes an event at 12000. With blocks of 4000, run(24000, 4000) ends exactly at
    // 24000, leaving that frame to the next block. The block size must not be 0, or the loop would
    // not end.
    void run(int64_t until, uint32_t frames)
    {
        while (start < until) {
            block(frames);
        }
    }
    // The event type read must be the one the sequencer writes, so it is chosen at compile time
    // from P. Any P other than the float and enum members is read as bool, with values stored as 0
    // or 1. Shifting the time right by 8 drops the fraction of a frame.
    void collect(const engine::EventBufferBase* out, uint32_t i)
    {
        if constexpr (std::is_same_v<P, FloatAutomationEventSequencerProcessor>) {
            const auto& e = out->event<engine::InterpolatedAutomationEvent<float>>(i);
            sent.push_back({start + (e.time >> 8), e.value, automation::flagOf(e), automation::rampOf(e)});
        } else if constexpr (std::is_same_v<P, EnumAutomationEventSequencerProcessor>) {
            const auto& e = out->event<engine::AutomationEvent<int>>(i);
            steps.push_back({start + (e.time >> 8), e.value, automation::flagOf(e)});
        } else {
            const auto& e = out->event<automation::BoolValueEvent>(i);
            steps.push_back({start + (e.time >> 8), e.value ? 1 : 0, automation::flagOf(e)});
        }
    }

    std::unique_ptr<P> sequencer;
    engine::EventOutport input;
    ScriptedContext transport;
    // Absolute frame of the next block's first frame; it advances in step with the transport.
    int64_t start = 0;
    std::vector<Sent> sent;
    std::vector<Step> steps;
};

// A decimal lane built from {beat, value, curve} points.
struct FloatLane {
    struct Point {
        double beat;
        double value;
        double curve = 0.0;
    };
    explicit FloatLane(std::vector<Point> points) : timeline(new FloatAutomationEventTimelineNode(nullptr, nullptr))
    {
        for (const Point& p : points) {
            add(p);
        }
    }
    void add(const Point& p) { insert(timeline->getEventCount(), p); }
    // The caller picks the index and has to keep the beats ascending: a point at beat 2 between
    // beats 0 and 4 goes in at index 1.
    void insert(std::size_t index, const Point& p)
    {
        timeline->addChildNode(0, new DecimalValueEventNode(nullptr, p.beat, p.value, p.curve), index);
    }
    std::unique_ptr<FloatAutomationEventTimelineNode> timeline;
};

// The counterpart for the stepwise members: points have no curve, because a value holds until the
// next point. An empty list gives a timeline without events.
struct IntLane {
    explicit IntLane(std::vector<std::pair<double, int32_t>> points)
        : timeline(new IntegerAutomationEventTimelineNode(nullptr, nullptr))
    {
        for (const auto& [beat, value] : points) {
            timeline->addChildNode(0, new IntegerValueEventNode(nullptr, beat, value), timeline->getEventCount());
        }
    }
    std::unique_ptr<IntegerAutomationEventTimelineNode> timeline;
};

// The reference for the table. 1.4427 is about 1/ln 2, so the exponent is a base-2 logarithm and
// the result at x = 0.5 is 0.5 + 0.5s: 0.25 for s = -0.5 and 0.75 for s = 0.5. Positive shapes
// mirror negative ones about the centre. The shape must lie strictly between -1 and 1, since the
// logarithm diverges at the ends.
double curveFormula(double x, double s)
{
    if (s < 0) {
        return std::pow(x, -1.4427 * std::log(0.5 + 0.5 * s));
    }
    if (s > 0) {
        return 1 - std::pow(1 - x, -1.4427 * std::log(0.5 - 0.5 * s));
    }
    return x;
}

const ScriptedContext::Flags START{.start = true};

TEST(AutomationSequencers, CurveRowsFollowTheFormulaAndUnusableShapesAreLinear)
{
    engine::buildSharedTables();
    // The first, a middle and the last row. The step is 1.8/1023, so row 0 is -0.9, row 1023 is
    // 0.9 and row 511 is about -0.0009. Using shapes that fall on rows keeps rounding to a row out
    // of the comparison.
    for (int row : {0, 511, 1023}) {
        const double shape = -0.9 + row * 0.0017595307917888563;
        for (double x : {0.05, 0.37, 0.5, 0.9}) {
            EXPECT_NEAR(automation::shaped(x, shape), curveFormula(x, shape), 1e-3) << "row " << row << " x " << x;
        }
    }
    // Both ends are compared exactly, so that a curved segment begins and finishes on its points'
    // own values.
    EXPECT_EQ(automation::shaped(0.0, 0.5), 0.0);
    EXPECT_EQ(automation::shaped(1.0, 0.5), 1.0);
    EXPECT_NEAR(automation::shaped(0.5, 5.0), curveFormula(0.5, 0.9), 1e-3) << "beyond 0.9: the end row";
    for (double shape : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1e300}) {
        // NaN and the infinities give the linear 0.3, while the finite 1e300 is limited to 0.9 and
        // gives about 0.786, far enough apart for the tolerance to tell them.
        const double expected = std::isfinite(shape) ? curveFormula(0.3, 0.9) : 0.3;
        EXPECT_NEAR(automation::shaped(0.3, shape), expected, 1e-3) << shape;
    }
}

// A linear lane from 0 at beat 0 to 1 at beat 4: a jump, then ramps of 3,000
// frames (1/8 beat), each from where the playhead is, until the last point.
TEST(AutomationSequencers, AFloatLaneIsAJumpThenRampsOfAnEighthBeat)
{
    FloatLane lane({{0, 0.0}, {4, 1.0}});
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.block(512, {command(0, 0, lane.timeline.get())}, START);
    rig.run(12000, 512);
    // The lane rises 0.25 per beat, hence 0.03125 per 1/8 beat. Frame 0 has two events: the jump
    // to the value at the playhead, then the ramp to the value 3,000 frames ahead. Each later ramp
    // starts where the one before it ended.
    const std::vector<Sent> expected{{0, 0.0f, 1, 0},        {0, 0.03125f, 1, 3000},   {3000, 0.0625f, 1, 3000},
                                     {6000, 0.09375f, 1, 3000}, {9000, 0.125f, 1, 3000},
                                     {12000, 0.15625f, 1, 3000}};
    EXPECT_EQ(rig.sent, expected);

    rig.sent.clear();
    rig.run(96512, 1000);
    ASSERT_FALSE(rig.sent.empty());
    for (const Sent& s : rig.sent) {
        EXPECT_LE(s.ramp, 3000) << s;
        // Blocks of 1,000 frames following a start at 12288 do not line up with the ramps, so this
        // shows that ramp starts depend on the beat position and not on block edges.
        EXPECT_EQ(s.frame % 3000, 0) << s;
    }
    EXPECT_EQ(rig.sent.back(), (Sent{96000, 1.0f, 1, 0})) << "the last point as the playhead crosses it";
    // Crossing the last point does not end playback: the sequencer still occupies its listener
    // slot on the timeline.
    EXPECT_EQ(lane.timeline->listeners[0], rig.sequencer.get());
}

TEST(AutomationSequencers, CurvedRampsTakeTheirTargetsFromTheTable)
{
    engine::buildSharedTables();
    FloatLane lane({{0, 0.0, 0.6}, {1, 2.0}});
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.block(512, {command(0, 0, lane.timeline.get())}, START);
    rig.run(24512, 512);
    ASSERT_GE(rig.sent.size(), 9u);
    for (std::size_t k = 1; k < 9; ++k) {
        // Event 0 is the jump, so ramp k starts at (k - 1) * 3000 and aims at k/8 of the segment.
        // The shape 0.6 lies at 852.5 rows and is taken from row 852, about 0.5991; for k = 4 the
        // target at frame 9000 is therefore about 1.599. The tolerance is the table's 1e-3 times
        // the value range of 2.
        const Sent& s = rig.sent[k];
        EXPECT_EQ(s.frame, int64_t(k - 1) * 3000);
        EXPECT_NEAR(s.value, 2.0 * curveFormula(double(k) / 8, -0.9 + 852 * 0.0017595307917888563), 2e-3) << s;
    }
}

TEST(AutomationSequencers, StartsBeforeOnAndAfterPointsAndDegenerateLanes)
{
    struct Row {
        const char* name;
        std::vector<FloatLane::Point> points;
        // Beat within the lane at which playback starts; the transport itself starts at 0 in each
        // row.
        double at;
        std::vector<Sent> expected;  // the first block's events
    };
    // On a point the slope is 0.2 per beat, so the first ramp aims at 0.2 + 0.2/8 = 0.225; between
    // points it is 0.5 + 0.5/8 = 0.5625. Equal values need no ramp after the jump. Two points at
    // one position leave no length to interpolate over, and the later value is sent twice as a
    // jump.
    const std::vector<Row> rows{
        {"no points", {}, 0.0, {{0, 0.0f, 0, NO_VALUE}}},
        {"before the first", {{1, 0.5}}, 0.0, {{0, 0.5f, 1, 0}}},
        {"after the last", {{0, 0.2}, {1, 0.4}}, 2.0, {{0, 0.4f, 1, 0}}},
        {"on a point", {{1, 0.2}, {2, 0.4}}, 1.0, {{0, 0.2f, 1, 0}, {0, 0.225f, 1, 3000}}},
        {"between points", {{0, 0.0}, {2, 1.0}}, 1.0, {{0, 0.5f, 1, 0}, {0, 0.5625f, 1, 3000}}},
        {"equal values", {{0, 0.3}, {2, 0.3}}, 0.0, {{0, 0.3f, 1, 0}}},
        {"one position", {{0, 0.3}, {0, 0.6}}, 0.0, {{0, 0.6f, 1, 0}, {0, 0.6f, 1, 0}}},
    };
    for (const Row& row : rows) {
        FloatLane lane(row.points);
        // Declared after the lane, so it is destroyed first, while the timeline its sequencer
        // listens to still exists.
        Rig<FloatAutomationEventSequencerProcessor> rig;
        rig.block(512, {command(0, 0, lane.timeline.get(), row.at)}, START);
        EXPECT_EQ(rig.sent, row.expected) << row.name;
    }

    // The stepwise members send nothing for an empty lane.
    IntLane empty({});
    Rig<EnumAutomationEventSequencerProcessor> rig;
    rig.block(512, {command(0, 0, empty.timeline.get())}, START);
    EXPECT_TRUE(rig.steps.empty());
}

TEST(AutomationSequencers, TheThreeStopsAndRelocation)
{
    struct Row {
        const char* name;
        std::vector<FloatLane::Point> points;
        // Gives the sequencer a neutral value of 0.5, which a stop then sends in place of the
        // lane's own value.
        bool stopValue;
        int32_t kind;  // 1 stop, 8 relocate, 0 a start naming no timeline
        std::vector<Sent> expected;  // what the command sends at frame 24,000 (beat 1)
    };
    // At beat 1 the lane from 0 to 1 stands at 0.25, and a stop there still sends the ramp to
    // 0.28125. After the last point the value goes out with flag 0. Relocation sends the lane's
    // value at the commanded beat 3, which is 0.75, and ends playback as the stops do.
    const std::vector<Row> rows{
        {"stop value", {{0, 0.0}, {4, 1.0}}, true, 1, {{24000, 0.5f, 1, 0}}},
        {"between points", {{0, 0.0}, {4, 1.0}}, false, 1, {{24000, 0.25f, 1, 0}, {24000, 0.28125f, 1, 3000}}},
        {"after the last", {{0, 0.2}}, false, 1, {{24000, 0.2f, 0, 0}}},
        {"no timeline", {{0, 0.2}}, false, 0, {{24000, 0.2f, 0, 0}}},
        {"relocate", {{0, 0.0}, {4, 1.0}}, false, 8, {{24000, 0.75f, 1, 0}}},
    };
    for (const Row& row : rows) {
        FloatLane lane(row.points);
        Rig<FloatAutomationEventSequencerProcessor> rig;
        rig.sequencer->hasNeutralValue = row.stopValue;
        rig.sequencer->neutralValue = 0.5f;
        rig.block(4000, {command(0, 0, lane.timeline.get())}, START);
        rig.run(24000, 4000);
        rig.sent.clear();
        // A start that names no timeline has the effect of a stop, so kind 0 is sent with a null
        // node.
        EngineObjectNode* named = row.kind == 0 ? nullptr : lane.timeline.get();
        rig.block(4000, {command(row.kind, 0, named, 0.0, 3.0)});
        EXPECT_EQ(rig.sent, row.expected) << row.name;
        EXPECT_FALSE(rig.sequencer->isPlaying()) << row.name;
        EXPECT_EQ(lane.timeline->listeners[0], nullptr) << row.name << ": the slot is free again";
        rig.sent.clear();
        // This block covers frame 30000, where the next ramp would begin if the sequencer were
        // still running.
        rig.block(4000);
        EXPECT_TRUE(rig.sent.empty()) << row.name << ": stopped";
    }

    // Relocation is ignored by a sequencer with a stop value.
    FloatLane lane({{0, 0.0}, {4, 1.0}});
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.sequencer->hasNeutralValue = true;
    rig.block(512, {command(8, 0, lane.timeline.get(), 0.0, 2.0)});
    EXPECT_TRUE(rig.sent.empty());

    // The stepwise stops: between points the earlier value, after the last
    // the last value released.
    for (auto [points, expected] : std::vector<std::pair<std::vector<std::pair<double, int32_t>>, Step>>{
             {{{0, 3}, {4, 5}}, {24000, 3, 1}}, {{{0, 3}}, {24000, 3, 0}}}) {
        // A quarter of the way from 3 to 5 interpolation would give 3.5; the stepwise lane is
        // still expected to report 3.
        IntLane ints(points);
        Rig<EnumAutomationEventSequencerProcessor> steps;
        steps.block(4000, {command(0, 0, ints.timeline.get())}, START);
        steps.run(24000, 4000);
        steps.steps.clear();
        steps.block(512, {command(1, 0, nullptr)});
        EXPECT_EQ(steps.steps, std::vector<Step>{expected});
    }
}

// A clip lane loops with the clip's loop [0, 1 beat): the wrap restarts at
// the loop start and keeps the overshoot, whatever the block size; a start
// beyond the loop end is wrapped back first.
TEST(AutomationSequencers, ClipLanesLoopKeepingTheOvershoot)
{
    for (uint32_t frames : {1000u, 700u, 333u}) {
        auto* events = new EnumAutomationEventTimelineNode(nullptr, nullptr);
        events->addChildNode(0, new IntegerValueEventNode(nullptr, 0.0, 1), 0);
        events->addChildNode(0, new IntegerValueEventNode(nullptr, 0.5, 2), 1);
        CueMarkerTimelineNode cues(nullptr, nullptr, new LoopRegionEventNode(nullptr, 0.0, 1.0), true);
        ClipAutomationTimelineNode clipLane(nullptr, events, nullptr, &cues, nullptr, false);
        Rig<EnumAutomationEventSequencerProcessor> rig;
        // Beat 5.25 wraps to 0.25. The point at 0.5 then comes after 0.25 beat, at frame 6000, and
        // the loop end after 0.75 beat, at 18000; from there the values alternate every 12,000
        // frames. With 700 or 333 frames the wrap falls inside a block, and losing the overshoot
        // would shift the later events.
        rig.block(frames, {command(0, 0, &clipLane, 5.25)}, START);
        rig.run(50000, frames);
        const std::vector<Step> expected{{0, 1, 1},     {6000, 2, 1},  {18000, 1, 1},
                                         {30000, 2, 1}, {42000, 1, 1}};
        EXPECT_EQ(rig.steps, expected) << frames << " frames";
        EXPECT_TRUE(rig.sequencer->isClipAutomationPlaying());
        rig.block(frames, {command(1, 0, nullptr)});
        // The command named the clip lane, but the listener slot belongs to the event timeline
        // inside it. The stop frees that slot before the local objects go out of scope.
        EXPECT_EQ(events->listeners[0], nullptr);
    }
}

TEST(AutomationSequencers, AnEditResendsTheCurrentValueAndADestroyedTimelineIsLetGo)
{
    FloatLane lane({{0, 0.0}, {4, 1.0}});
    Rig<FloatAutomationEventSequencerProcessor> rig;
    rig.block(4000, {command(0, 0, lane.timeline.get())}, START);
    rig.run(24000, 4000);
    rig.sent.clear();
    // Done between blocks and without a command, so the edit alone has to bring about the new
    // value; before it, the lane stood at 0.25 here.
    lane.insert(1, {2, 0.0});  // now 0 until beat 2: the value at beat 1 is 0
    rig.block(512);
    ASSERT_FALSE(rig.sent.empty());
    EXPECT_EQ(rig.sent.front(), (Sent{24000, 0.0f, 1, 0}));

    // The timeline goes: its detach tells the sequencer, which stops at the
    // next block without touching it (ASan builds see any access).
    lane.timeline->onDetach();
    lane.timeline.reset();
    rig.sent.clear();
    rig.block(512);
    EXPECT_FALSE(rig.sequencer->isPlaying());
    // Unlike a stop after the last point, losing the timeline sends no released value.
    EXPECT_TRUE(rig.sent.empty());
    // A stop that arrives late finds no timeline to end; the block just has to complete without
    // reaching the destroyed one.
    rig.block(512, {command(1, 0, nullptr)});
}

TEST(AutomationSequencersDeathTest, AKindOutsideTheirSubsetStopsTheProcess)
{
    // The threadsafe style runs the test binary anew for the child process, which avoids
    // continuing in a fork of a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QUONTA_EXPECT_FATAL_STOP(
        {
            Rig<BoolAutomationEventSequencerProcessor> rig;
            rig.block(64, {command(5, 0, nullptr)});
        },
        "Illegal state: should only have clip playback modes here");
}

} // namespace
} // namespace tmo::core
