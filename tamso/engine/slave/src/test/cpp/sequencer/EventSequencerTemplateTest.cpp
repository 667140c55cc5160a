// The event sequencer templates on a small stepwise sequencer of their own
// (integer points), the timeline's listener slots and notifications, and the
// launch grid, all on the scripted transport context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/sequencer/EventSequencerProcessorImpl.h"
#include "tmo/sequencer/LaunchGrid.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using engine::BeatTime;
using test::ScriptedContext;

// Tests queue clip events into a buffer, a scripted transport hands out blocks at 120 BPM and 48
// kHz, and a small sequencer logs what it sends with absolute frames, so results can be compared
// as exact lists. The sequencer keeps a beat position and a cursor, the index of the last point
// reached; starts, loop wraps and edits look the cursor up afresh, while ordinary spans step it
// forward. Edits reach the sequencer through the timeline's listener slots and take effect at the
// next block. The remaining tests check those slots, the launch grid arithmetic and the scripted
// transport that the expected frames rest on.
constexpr BeatTime BEAT = ScriptedContext::BEAT;

// Plays integer points stepwise: the value of the point under the playhead
// at a start and at a re-synchronisation, each point as the playhead
// crosses it; loops with its cue markers. Sent values are logged with the
// absolute frame.
class StepSequencer final
    : public BeatTimeEventSequencerProcessor<StepSequencer, engine::ClipEvent, engine::AutomationEvent<int>,
                                             PlayingEvent, 4> {
public:
    engine::Inport* getInport(engine::uint) override { return nullptr; }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::uint getNumInports() override { return 1; }
    engine::uint getNumOutports() override { return 0; }

    const engine::EventBufferBase* getInputEvents() const { return input; }
    void beginBlock() {}
    void stopPlayingEvents(engine::time_fx1616, BeatTime) {}
    // An edit can shift the indices of the points, so the old cursor may name another point. The
    // cursor is looked up again from the unchanged position and the value now in force is sent at
    // the block's first frame.
    void resynchronise()
    {
        if (registeredTimeline == nullptr) {
            return;
        }
        cursor = findCursor(position);
        sendCurrent(0);
    }
    void beforeInputEvents() {}
    void handleInputEvent(const engine::ClipEvent& event)
    {
        if (event.kind == engine::ClipEvent::startClip) {
            // The old timeline's listener slot is given up before a new one is taken; otherwise a
            // restart would leave the sequencer listening to a timeline it no longer plays.
            detach();
            registerOn(static_cast<EventTimelineNode*>(event.node));
            readTimeline = registeredTimeline;
            // The loop bounds must be known before startAt, which folds the content position into
            // the loop.
            copyLoopState(cueMarkerTimeline);
            startAt(event.time, event.contentPosition);
        } else {
            playing = false;
            detach();
            clearTimelineState();
        }
    }
    // Plays the block from one time to another, in units of 1/256 frame. If the loop end falls
    // inside, the span is split there: play up to the end, restart at loopStart, play the rest.
    void playSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        if (!playing) {
            return;
        }
        currentTime = from;
        // The bounds are copied afresh for this span, so a changed cue marker counts from here on.
        copyLoopState(cueMarkerTimeline);
        if (loopEnabled && loopEnd < position + beatsToLastFrame(from, to)) {
            const engine::time_fx1616 h = timeAtDistance(from, to, loopEnd - position);
            // When the playhead already stands at the loop end, h equals from and there is nothing
            // to play before the wrap.
            if (from < h) {
                advanceSpan(from, h);
            }
            // The split need not land exactly on loopEnd. What the playhead ran past it is added
            // after the restart, so the difference does not build up over many passes.
            const BeatTime reached = position;
            startAt(h, loopStart);
            position += reached - loopEnd;
            from = h;
        }
        advanceSpan(from, to);
    }

    // Sets the playhead for a clip start as well as for a loop wrap. The cursor is looked up after
    // the folding, since the unfolded position could lie beyond the last point.
    void startAt(engine::time_fx1616 time, BeatTime at)
    {
        position = at;
        // With a loop from 0.5 to 1.5, a start at 2.75 becomes 1.75 and then 0.75. A position
        // exactly on loopEnd is left as it is. Without the test for loopStart < loopEnd, an empty
        // loop would subtract zero and not end.
        while (loopEnabled && loopStart < loopEnd && loopEnd < position) {
            position -= loopEnd - loopStart;
        }
        cursor = findCursor(position);
        playing = true;
        sendCurrent(time);
    }

    void advanceSpan(engine::time_fx1616 from, engine::time_fx1616 to)
    {
        // Two distances are needed: c limits which points are sent in this span, while q is where
        // the playhead stands once the whole span has passed.
        const BeatTime c = beatsToLastFrame(from, to);
        const BeatTime q = position + spanBeats(from, to);
        // The cursor moves before the send and so rests on the last point sent. Points sharing a
        // beat are taken one after the other in list order; a point past the limit stays for a
        // later span.
        while (hasEventAfterCursor() && sortPositionOf(eventAt(cursor + 1)) < position + c) {
            ++cursor;
            send(timeAtDistance(from, to, sortPositionOf(eventAt(cursor)) - position), eventAt(cursor));
        }
        // The position moves last because the distances in the loop are measured from the start of
        // the span.
        position = q;
    }

    void sendCurrent(engine::time_fx1616 time)
    {
        if (eventCount() == 0) {
            return;
        }
        // Ahead of the first point the cursor is negative, and the first point's value is sent in
        // its place.
        send(time, eventAt(cursor < 0 ? 0 : cursor));
    }
    void send(engine::time_fx1616 time, EventNode* point)
    {
        // The shift drops the 1/256 fraction and leaves the frame within the block. Multiplying by
        // the block index gives an absolute frame as long as the block size stays the same for the
        // whole run.
        sent.emplace_back(block * frames + (time >> 8), static_cast<IntegerValueEventNode*>(point)->value);
    }

    // The cue marker node is borrowed and must be set before the start event is processed, because
    // the start already folds its position by the loop.
    void setCue(CueMarkerTimelineNode* cue) { cueMarkerTimeline = cue; }

    engine::EventBufferBase* input = nullptr;
    // Counts across calls of play, so frames logged by a second call continue those of the first.
    int64_t block = 0;
    int64_t frames = 0;
    std::vector<std::pair<int64_t, int32_t>> sent;
};

// An event timeline of integer points (beats, value), owning them.
std::unique_ptr<EventTimelineNode> pointsTimeline(const std::vector<std::pair<double, int32_t>>& points)
{
    auto timeline = std::make_unique<EventTimelineNode>(nullptr, nullptr);
    for (const auto& [beats, value] : points) {
        // Inserting at the current count appends, so points keep the order given. Callers must
        // list them by ascending beat, because the sequencer compares just the next point with the
        // playhead.
        timeline->addChildNode(0, new IntegerValueEventNode(nullptr, beats, value), timeline->getEventCount());
    }
    return timeline;
}

// Bundles a transport, a sequencer and its input buffer. The sequencer borrows the buffer and the
// timeline; tests declare the timeline first, so the sequencer is destroyed before it.
struct Playback {
    ScriptedContext transport;
    StepSequencer sequencer;
    std::unique_ptr<engine::EventBufferBase> input{engine::EventBufferBase::create(22, 8)};

    Playback() { sequencer.input = input.get(); }

    void startAt(EventTimelineNode* timeline, BeatTime content, int32_t frame = 0)
    {
        engine::ClipEvent event{};
        // Event times carry 8 fraction bits: frame 100 is stored as 25600.
        event.time = frame * 256;
        event.kind = engine::ClipEvent::startClip;
        event.node = timeline;
        event.contentPosition = content;
        // The event is just queued here. It is handled in the first block of the next play call,
        // so its frame has to lie within that block.
        input->append(event);
    }
    void stopAt(int32_t frame)
    {
        engine::ClipEvent event{};
        event.time = frame * 256;
        event.kind = engine::ClipEvent::stopClip;
        input->append(event);
    }
    // Blocks of `frames` until `total` frames have run.
    void play(int64_t total, uint32_t frames)
    {
        transport.playing = true;
        sequencer.frames = frames;
        // Whole blocks are run, so a total that is not a multiple is rounded up: 48000 frames in
        // blocks of 256 make 188 blocks, or 48128 frames.
        for (int64_t done = 0; done < total; done += frames) {
            sequencer.process(transport.next(frames));
            // Cleared after processing, or the start event would be handled again in the next
            // block and restart the clip.
            input->clear();
            ++sequencer.block;
        }
    }
};

TEST(EventSequencerTemplate, PointsSoundAtTheFramesThePlayheadReachesThemWhateverTheBlockSize)
{
    // The sizes put points at different places in a block: beat 1 at frame 24000 opens a block of
    // 64 or 1000 frames, but lies 192 frames into a block of 256.
    for (uint32_t frames : {64u, 256u, 1000u}) {
        SCOPED_TRACE(frames);
        auto timeline = pointsTimeline({{0.0, 1}, {1.0, 2}, {1.5, 3}, {1.5, 4}, {3.25, 5}});
        Playback run;
        run.startAt(timeline.get(), 0);
        run.play(96000, frames);
        // 120 BPM at 48 kHz: 24,000 frames a beat; two points on one beat
        // are both sent, the last decides.
        const std::vector<std::pair<int64_t, int32_t>> expected{{0, 1}, {24000, 2}, {36000, 3}, {36000, 4}, {78000, 5}};
        EXPECT_EQ(run.sequencer.sent, expected);
        // The cursor ends on index 4, the last of the five points.
        EXPECT_EQ(run.sequencer.getCursor(), 4);
    }
}

TEST(EventSequencerTemplate, AStartMidwaySendsThePointInForceAndALoopCarriesItsOvershoot)
{
    auto timeline = pointsTimeline({{0.0, 1}, {0.5, 2}, {1.0, 3}});
    LoopRegionEventNode* region = new LoopRegionEventNode(nullptr, 0.5, 1.0);
    CueMarkerTimelineNode cue(nullptr, nullptr, region, true);
    Playback run;
    run.sequencer.setCue(&cue);
    // Content 0.75 + 2 loop lengths wraps back to 0.75: the point at 0.5 is in
    // force; then 1.0 at 0.25 beat, the loop end at 0.75 beat, 0.5 again.
    run.startAt(timeline.get(), BEAT * 11 / 4);
    // From 0.75, beat 1.0 is 6000 frames away and the loop end at 1.5 is 18000 away. A full pass
    // lasts 24000 frames, so the next wrap comes at 42000.
    run.play(48000, 256);
    const std::vector<std::pair<int64_t, int32_t>> expected{{0, 2}, {6000, 3}, {18000, 2}, {30000, 3}, {42000, 2}};
    EXPECT_EQ(run.sequencer.sent, expected);
}

TEST(EventSequencerTemplate, EditsResynchroniseAtTheNextBlockAndADetachedTimelineStopsIt)
{
    auto timeline = pointsTimeline({{0.0, 1}, {4.0, 2}});
    Playback run;
    run.startAt(timeline.get(), 0);
    // One block moves the playhead to 256 / 24000, about 0.0107 beats, which is past the point
    // inserted at 0.001 below.
    run.play(256, 256);
    ASSERT_EQ(run.sequencer.getRegisteredTimeline(), timeline.get());
    ASSERT_EQ(timeline->listeners[0], &run.sequencer);

    // A point inserted under the playhead: the next block starts with it.
    timeline->addChildNode(0, new IntegerValueEventNode(nullptr, 0.001, 7), 1);
    run.play(256, 256);
    EXPECT_EQ(run.sequencer.sent.back(), (std::pair<int64_t, int32_t>{256, 7}));

    // Detached: stopped at the next block without touching the timeline.
    timeline->onDetach();
    EXPECT_EQ(timeline->listeners[0], nullptr);
    // The timeline is freed before the next block runs, so the sequencer has to learn of the
    // detachment without reading it.
    timeline.reset();
    run.play(256, 256);
    EXPECT_FALSE(run.sequencer.isPlaying());
    EXPECT_EQ(run.sequencer.getRegisteredTimeline(), nullptr);
}

TEST(EventSequencerTemplate, AStopLeavesTheListenerSlot)
{
    auto timeline = pointsTimeline({{0.0, 1}});
    Playback run;
    run.startAt(timeline.get(), 0);
    // Start and stop are queued for the same block, so the listener slot is taken and given up
    // within one call of process.
    run.stopAt(100);
    run.play(256, 256);
    EXPECT_FALSE(run.sequencer.isPlaying());
    EXPECT_EQ(timeline->listeners[0], nullptr);
}

// A listener that writes down what it hears.
class RecordingListener final : public EventSequencerProcessor {
public:
    engine::Inport* getInport(engine::uint) override { return nullptr; }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::uint getNumInports() override { return 0; }
    engine::uint getNumOutports() override { return 0; }
    void timelineDetached() override { heard.push_back("detached"); }
    void eventAdded(int32_t index, EventNode*) override { heard.push_back("added " + std::to_string(index)); }
    void eventRemoved(int32_t index, EventNode*) override { heard.push_back("removed " + std::to_string(index)); }
    void eventsInvalidated() override { heard.push_back("invalidated"); }
    // The flag tells the two kinds of change apart: a new value arrives with restart set, a moved
    // time without it.
    void eventChanged(EventNode*, bool restart) override { heard.push_back(restart ? "value" : "times"); }
    void setCueMarkerTimeline(CueMarkerTimelineNode*) override { heard.push_back("cue"); }
    std::vector<std::string> heard;
};

TEST(EventTimelineListeners, FourSlotsHearEditsInOrderAndAFifthListenerHearsNothing)
{
    auto timeline = pointsTimeline({{0.0, 1}, {1.0, 2}, {2.0, 3}});
    RecordingListener listeners[5];
    // Four listeners fill the slots; the fifth is turned away with false and must stay silent in
    // all that follows.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(timeline->addListener(&listeners[i]));
    }
    EXPECT_FALSE(timeline->addListener(&listeners[4]));

    auto* point = static_cast<IntegerValueEventNode*>(timeline->getEvent(1));
    engine::Arguments time;
    time.addDouble(3.0);
    point->processMessage(EventNode::TIME_MESSAGE, &time);
    // The message carries beats as a double, while the node keeps beat time units, hence 3 * BEAT.
    EXPECT_EQ(point->time, 3 * BEAT);
    engine::Arguments value;
    value.addInt(9);
    point->processMessage(EventNode::VALUE_MESSAGE, &value);
    timeline->invalidateEvents();

    // Clearing detaches the three nodes (none is deleted) from the last.
    std::vector<EventNode*> nodes{timeline->getEvent(0), timeline->getEvent(1), timeline->getEvent(2)};
    timeline->clearChildNodes(0);
    // Freed after the clearing, so this listener misses just the final "detached": six entries
    // instead of seven. The listener in the last slot must still hear everything.
    timeline->removeListener(&listeners[1]);
    timeline->onDetach();

    const std::vector<std::string> expected{"times", "value", "invalidated", "removed 2", "removed 1", "removed 0",
                                            "detached"};
    EXPECT_EQ(listeners[0].heard, expected);
    EXPECT_EQ(listeners[3].heard, expected);
    EXPECT_EQ(listeners[1].heard.size(), expected.size() - 1);
    EXPECT_TRUE(listeners[4].heard.empty());
    // Clearing has released the nodes to the test: their parent is null, and they must be deleted
    // here.
    for (EventNode* node : nodes) {
        EXPECT_EQ(node->parent, nullptr);
        delete node;
    }
}

TEST(LaunchGrid, QuantizationValuesPickTheirGridLines)
{
    // bar, beat, tick -> off, 8 bars, 4, 2, bar, half, quarter, eighth, sixteenth
    struct Case {
        int32_t bar, beat, tick;
        const char* onGrid;  // for quantizations 1 ... 9
    };
    // Character q - 1 belongs to quantization q. Bar 6 is a multiple of 2 but not of 4 or 8, so
    // columns 2 and 3 are 0; 3.1.2 is half way through a beat and passes from eighths on.
    const Case cases[] = {
        {0, 0, 0, "111111111"}, {8, 0, 0, "111111111"}, {4, 0, 0, "101111111"}, {6, 0, 0, "100111111"},
        {3, 0, 0, "100011111"}, {3, 2, 0, "100001111"}, {3, 1, 0, "100000111"}, {3, 1, 2, "100000011"},
        {3, 1, 3, "100000001"},
    };
    for (const Case& c : cases) {
        for (int32_t q = 1; q <= 9; ++q) {
            EXPECT_EQ(isOnLaunchQuantizationGrid(c.bar, c.beat, c.tick, q), c.onGrid[q - 1] == '1')
                << c.bar << "." << c.beat << "." << c.tick << " q " << q;
        }
    }
    // "default" reads the document's value; a document "default" reads "bar".
    const int32_t saved = currentLaunchQuantization.load();
    // With the document set to 7, a quarter, beat 1 of bar 3 lies on the grid; with 0 it is read
    // as a bar, and just the start of the bar does.
    currentLaunchQuantization.store(7);
    EXPECT_TRUE(isOnLaunchQuantizationGrid(3, 1, 0, 0));
    currentLaunchQuantization.store(0);
    EXPECT_FALSE(isOnLaunchQuantizationGrid(3, 1, 0, 0));
    EXPECT_TRUE(isOnLaunchQuantizationGrid(3, 0, 0, 0));
    // The value is shared by the whole process, so it is put back for other tests. The checks
    // above are EXPECTs, which do not return early and skip this.
    currentLaunchQuantization.store(saved);
}

TEST(LaunchGrid, MeasuresOfSignaturesAndDegenerateOnesNeverDivideByZero)
{
    const LaunchGridMetrics common = LaunchGridMetrics::of(engine::TimeSignature::kDefaultSignature);
    EXPECT_EQ(common.ticksPerWholeNote, 16);
    EXPECT_EQ(common.ticksPerBeat, 4);
    EXPECT_EQ(common.beatsPerBar, 4);
    EXPECT_EQ(common.tickLength, BEAT / 4);
    // 7/8 in triplet eighths: 12 ticks a whole note, 1 per beat.
    const LaunchGridMetrics seven = LaunchGridMetrics::of((7u << 26) | (3u << 4) | 8u | 3u);
    EXPECT_EQ(seven.ticksPerWholeNote, 12);
    // 12 ticks over a denominator of 8 give 1.5, which is cut to 1.
    EXPECT_EQ(seven.ticksPerBeat, 1);
    EXPECT_EQ(seven.ticksPerQuarter, 3);
    EXPECT_EQ(seven.beatsPerBar, 7);
    // One tick a whole note, numerator 0, denominator 2^15: all clamped to 1.
    const LaunchGridMetrics broken = LaunchGridMetrics::of(15u << 4);
    EXPECT_EQ(broken.ticksPerBeat, 1);
    EXPECT_EQ(broken.ticksPerQuarter, 1);
    EXPECT_EQ(broken.beatsPerBar, 1);
    int32_t bar = 0, beat = 0, tick = 0;
    // Has no expectation of its own: the call must simply return, with its divisors held at 1 or
    // more.
    broken.normalise(bar, beat, tick);

    int32_t b = 2, bt = 3, t = 5;  // 4/4: tick 5 is beat + 1, beat 4 is the next bar
    common.normalise(b, bt, t);
    EXPECT_EQ((std::vector<int32_t>{b, bt, t}), (std::vector<int32_t>{3, 0, 1}));
    // Going below zero borrows: tick -1 becomes tick 3 of the beat before, and beat -1 becomes
    // beat 3 of bar 2. A plain C++ remainder would stay negative.
    b = 3, bt = 0, t = -1;
    common.normalise(b, bt, t);
    EXPECT_EQ((std::vector<int32_t>{b, bt, t}), (std::vector<int32_t>{2, 3, 3}));
}

TEST(ScriptedContext, ExactPositionsAndOneGridTickPerSixteenth)
{
    for (uint32_t frames : {64u, 256u, 1000u}) {
        ScriptedContext transport;
        transport.playing = true;
        int64_t frame = 0;
        std::vector<int64_t> tickFrames;
        std::vector<int32_t> beats;
        while (frame < 48000) {
            const engine::Context* c = transport.next(frames);
            for (int32_t i = 0; i < c->beatEventCount; ++i) {
                tickFrames.push_back(frame + gridPointFrame(c->beatEvents[i]));
                // Bar, beat and tick are folded into one running sixteenth, which must count 0, 1,
                // 2 and so on without a gap or a repeat at block edges.
                beats.push_back(c->beatEvents[i].bar * 16 + c->beatEvents[i].beatInBar * 4 + c->beatEvents[i].tickInBeat);
            }
            frame += frames;
        }
        ScriptedContext exact;
        exact.playing = true;
        // 750 blocks of 64 frames are 48000 frames, exactly two beats. A rounding error made per
        // block would add up over them and show here.
        for (int i = 0; i < 48000 / 64; ++i) {
            exact.next(64);
        }
        EXPECT_EQ(exact.position(), 2 * BEAT);
        // Blocks of 256 run on to frame 48128 and can include the tick at 48000, so at least eight
        // are asked for. The ASSERT also guards the indexing below.
        ASSERT_GE(tickFrames.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(tickFrames[i], int64_t(i) * 6000);
            EXPECT_EQ(beats[i], int32_t(i));
        }
    }
}

} // namespace
} // namespace tmo::core
