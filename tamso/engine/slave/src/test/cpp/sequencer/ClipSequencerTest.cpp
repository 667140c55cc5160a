// The clip sequencer on the scripted transport (120 BPM, 48 kHz, 4/4 with
// sixteenth ticks: a beat is 24,000 frames): the whole playback chain on a
// launch; launcher clips in their slots with loop passes, seeds, iterations,
// fades and stops; the arrangement's clips under the playhead with early
// audio starts, loop edits, timeline edits and jumps; the commands it
// refuses; inputs from the peer at the ends of their range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "support/FatalStop.h"
#include "ClipNodeFixtures.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using engine::BeatTime;
using engine::ClipEvent;
using test::ClipShape;
using test::makeClip;
using test::ofKind;
using test::ScriptedContext;
using test::SentClipEvent;

constexpr BeatTime BEAT = ScriptedContext::BEAT;
constexpr BeatTime TICK = BEAT / 4;
constexpr BeatTime CROSSFADE = 0x0A3D70A3;
constexpr BeatTime UNSET = ClipSequencerProcessor::UNSET;
constexpr uint32_t FRAMES = 256;
constexpr int64_t FRAMES_PER_BEAT = 24000;

template <class P>
std::unique_ptr<P> makeProcessor(std::initializer_list<engine::PortType> in,
                                 std::initializer_list<engine::PortType> out)
{
    engine::PortLayout layout;
    for (engine::PortType type : in) {
        layout.inportTypes.push_back(type);
    }
    for (engine::PortType type : out) {
        layout.outportTypes.push_back(type);
    }
    return std::unique_ptr<P>(engine::ProcessorCreatorSingleton<P>::getInstance()->create(&layout, nullptr));
}

struct Report {
    ClipEventNode* clip;
    uint32_t id;
    int32_t value;
    bool operator==(const Report&) const = default;
};

class RecordedReports final : public ClipReportTarget {
public:
    void report(ClipEventNode* clip, uint32_t id, int32_t value) override { reports.push_back({clip, id, value}); }
    std::vector<Report> reports;
};

// A clip sequencer fed by hand on the scripted transport, blocks of 256
// frames; what it sends is kept with absolute frames.
struct Sequencer {
    ScriptedContext transport;
    std::unique_ptr<ClipSequencerProcessor> clips = makeProcessor<ClipSequencerProcessor>({22}, {22, 26, 22});
    engine::EventOutport commands{22, 8};
    RecordedReports reports;
    std::vector<SentClipEvent> sent;
    std::vector<SentClipEvent> restarts;
    std::vector<std::pair<int64_t, bool>> gate;
    int64_t frame = 0;

    Sequencer()
    {
        clips->connectInport(0, &commands);
        clips->setReportTarget(&reports);
    }

    // A command in the next block, at `at` (an absolute frame in it).
    void send(int32_t kind, int64_t at, ClipEventNode* clip = nullptr, BeatTime content = 0, BeatTime offset = 0,
              BeatTime fade = 0, int32_t seed = 0)
    {
        ClipEvent event{};
        event.time = int32_t(at - frame) * 256;
        event.position = transport.position() + (at - frame) * (BEAT / FRAMES_PER_BEAT);
        event.kind = kind;
        event.node = clip;
        event.contentPosition = content;
        event.offset = offset;
        event.fade = fade;
        event.seed = seed;
        commands.getBuffer()->append(event);
    }

    void runUntil(int64_t until, const ScriptedContext::Flags& first = {})
    {
        bool isFirst = true;
        while (frame < until) {
            const engine::Context* context = transport.next(FRAMES, isFirst ? first : ScriptedContext::Flags{});
            isFirst = false;
            clips->process(context);
            commands.getBuffer()->clear();
            test::collectClipEvents(static_cast<engine::EventOutport*>(clips->getOutport(0))->getBuffer(), frame,
                                    sent);
            test::collectClipEvents(static_cast<engine::EventOutport*>(clips->getOutport(2))->getBuffer(), frame,
                                    restarts);
            const auto* values = static_cast<engine::EventOutport*>(clips->getOutport(1))->getBuffer();
            for (uint32_t i = 0; i < values->count; ++i) {
                const auto& value = values->event<engine::BoolEvent>(i);
                if (value.time != engine::kCarriedOver) {
                    gate.emplace_back(frame + (value.time >> 8), value.value);
                }
            }
            frame += FRAMES;
        }
    }
    void play(int64_t until)
    {
        transport.playing = true;
        runUntil(until);
    }

    // (frame, kind, slot) of everything sent.
    std::vector<std::tuple<int64_t, int32_t, int32_t>> kinds() const
    {
        std::vector<std::tuple<int64_t, int32_t, int32_t>> found;
        for (const SentClipEvent& s : sent) {
            found.emplace_back(s.frame, s.event.kind, s.event.slot);
        }
        return found;
    }
};

// ------------------------------------------------------------------ the chain

// The track sequencer, the lane sequencer and the clip sequencer connected
// as in a track.
struct Chain {
    ScriptedContext transport;
    std::unique_ptr<TrackSequencerProcessor> track = makeProcessor<TrackSequencerProcessor>({}, {22});
    std::unique_ptr<TrackLaneSequencerProcessor> lane = makeProcessor<TrackLaneSequencerProcessor>({22}, {22});
    std::unique_ptr<ClipSequencerProcessor> clips = makeProcessor<ClipSequencerProcessor>({22}, {22, 26, 22});
    RecordedReports reports;
    std::vector<SentClipEvent> sent;
    int64_t frame = 0;

    Chain()
    {
        lane->connectInport(0, track->getOutport(0));
        clips->connectInport(0, lane->getOutport(0));
        clips->setReportTarget(&reports);
    }
    void runUntil(int64_t until, const ScriptedContext::Flags& first = {})
    {
        bool isFirst = true;
        while (frame < until) {
            const engine::Context* context = transport.next(FRAMES, isFirst ? first : ScriptedContext::Flags{});
            isFirst = false;
            track->process(context);
            lane->process(context);
            clips->process(context);
            test::collectClipEvents(static_cast<engine::EventOutport*>(clips->getOutport(0))->getBuffer(), frame,
                                    sent);
            frame += FRAMES;
        }
    }
};

TEST(ClipSequencer, TheChainPlaysALaunchOverAnotherClipOnItsGrid)
{
    using Kinds = std::vector<std::tuple<int64_t, int32_t, int32_t>>;
    struct Case {
        const char* name;
        bool audio;
        int32_t quantization;
        BeatTime offset;
        BeatTime fade;
        int32_t slot;  // of the new clip
        Kinds expected;
    };
    const Case cases[] = {
        // 0.25 beat early in the other slot: the early part plays the loop's
        // tail (a pass change on the line, the early pass of audio), the old
        // clip fades over the last 0.04 beat and stops on the line, where
        // the new clip's content starts.
        {"audio on the bar",
         true,
         5,
         TICK - CROSSFADE,
         CROSSFADE,
         1,
         {{0, ClipEvent::startClip, 0},
          {0, ClipEvent::contentStarts, 0},
          {90000, ClipEvent::startClip, 1},
          {95041, ClipEvent::fadeOutSlot, 0},
          {96000, ClipEvent::loopPassStarts, 1},
          {96000, ClipEvent::loopPassEnds, 1},
          {96000, ClipEvent::stopClip, 0},
          {96000, ClipEvent::contentStarts, 1}}},
        {"notes on the bar",
         false,
         5,
         0,
         0,
         0,
         {{0, ClipEvent::startClip, 0},
          {0, ClipEvent::contentStarts, 0},
          {96000, ClipEvent::stopClip, 0},
          {96000, ClipEvent::startClip, 0},
          {96000, ClipEvent::contentStarts, 0}}},
        {"off",
         true,
         1,
         0,
         0,
         0,
         {{0, ClipEvent::startClip, 0},
          {0, ClipEvent::contentStarts, 0},
          {23808, ClipEvent::stopClip, 0},
          {23808, ClipEvent::startClip, 0},
          {23808, ClipEvent::contentStarts, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipShape shape;
        shape.audio = c.audio;
        shape.loopLength = 16.0;
        auto playing = makeClip(shape);
        auto next = makeClip(shape);
        Chain chain;
        chain.track->setMode(TrackSequencerProcessor::launcherClipMode, playing.get());
        ScriptedContext::Flags start;
        start.start = true;
        chain.runUntil(23808, start);
        chain.track->setPendingAction<LaunchClipAction>(next.get(), playing.get(), true, c.quantization, 0);
        chain.runUntil(120000);

        Kinds got;
        for (const SentClipEvent& s : chain.sent) {
            got.emplace_back(s.frame, s.event.kind, s.event.slot);
        }
        EXPECT_EQ(got, c.expected);

        const auto starts = ofKind(chain.sent, ClipEvent::startClip);
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[1].event.node, next.get());
        EXPECT_EQ(starts[1].event.offset, c.offset);
        EXPECT_EQ(starts[1].event.fade, c.fade);
        const auto content = ofKind(chain.sent, ClipEvent::contentStarts);
        EXPECT_EQ(content.back().event.contentPosition, 0);  // the content's start, on the grid line
        EXPECT_EQ(content.back().event.node, next.get());
        if (c.fade != 0) {
            EXPECT_EQ(ofKind(chain.sent, ClipEvent::fadeOutSlot)[0].event.fade, CROSSFADE);
            // The early part is the pass before the first: iteration -1.
            EXPECT_EQ(starts[1].event.loopIteration, -1);
            EXPECT_EQ(starts[1].event.contentPosition, 16 * BEAT - TICK);
        }
        EXPECT_EQ(chain.clips->getSlotClip(c.slot), next.get());
        EXPECT_EQ(chain.clips->getSlotClip(1 - c.slot), nullptr);
    }
    EXPECT_EQ(TICK - CROSSFADE, 0x35C28F5D);
}

// ------------------------------------------------------------------ launcher clips

TEST(ClipSequencer, AStartMapsItsContentPositionIntoTheLoopAndCountsIterations)
{
    // Loop [1, 5) beats, start marker 0 unless given.
    struct Case {
        const char* name;
        double content;      // the command's content position, beats
        BeatTime offset;
        double startMarker;
        double expected;     // the start event's content position, beats
        int32_t iteration;
    };
    const Case cases[] = {
        {"inside the first pass", 2.0, 0, 0.0, 2.0, 0},
        {"2.5 lengths in", 11.0, 0, 0.0, 3.0, 2},
        {"2.5 lengths in, launched early", 11.0, TICK, 0.0, 3.0, 1},
        {"just before the loop end", 5.0 - 1.0 / 16, 0, 0.0, 1.0 - 1.0 / 16, 0},
        {"before the loop, marker before it", 0.5, 0, 0.0, 0.5, 0},
        {"before the loop, marker in it", 0.5, 0, 2.0, 4.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipShape shape;
        shape.audio = false;
        shape.loopStart = 1.0;
        shape.loopLength = 4.0;
        shape.clipStart = c.startMarker;
        auto clip = makeClip(shape);
        Sequencer s;
        s.send(ClipEvent::startClip, 0, clip.get(), BeatTime(c.content * BEAT), c.offset);
        s.play(256);
        const auto starts = ofKind(s.sent, ClipEvent::startClip);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].event.contentPosition, BeatTime(c.expected * BEAT));
        EXPECT_EQ(starts[0].event.loopIteration, c.iteration);
        EXPECT_EQ(starts[0].event.offset, c.offset);
        EXPECT_EQ(s.clips->getClipCounter(), c.iteration);
    }
}

TEST(ClipSequencer, LoopPassesRestartWithTheNextIterationAndTheSeedOfTheStart)
{
    struct Case {
        const char* name;
        int32_t clipSeed;
        int32_t commandSeed;
        bool generated;   // the seed comes from the thread's generator
    };
    const Case cases[] = {{"the clip's", 5, 9, false}, {"the command's", 0, 9, false}, {"drawn", 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipShape shape;
        shape.audio = false;
        shape.loopLength = 1.0;
        shape.settings.seed = c.clipSeed;
        auto clip = makeClip(shape);
        Sequencer s;
        s.send(ClipEvent::startClip, 100, clip.get(), 0, 0, 0, c.commandSeed);
        s.play(100 + 2 * FRAMES_PER_BEAT + 10);

        // Start, content at once; each beat a pass ends and the next begins
        // on the same frame (the loop end is reached exactly there).
        const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
            {100, ClipEvent::startClip, 0},
            {100, ClipEvent::contentStarts, 0},
            {100 + FRAMES_PER_BEAT, ClipEvent::loopPassEnds, 0},
            {100 + FRAMES_PER_BEAT, ClipEvent::loopPassStarts, 0},
            {100 + 2 * FRAMES_PER_BEAT, ClipEvent::loopPassEnds, 0},
            {100 + 2 * FRAMES_PER_BEAT, ClipEvent::loopPassStarts, 0}};
        EXPECT_EQ(s.kinds(), expected);
        const int32_t seed = s.sent[0].event.seed;
        EXPECT_EQ(seed, c.generated ? seed : c.clipSeed != 0 ? c.clipSeed : c.commandSeed);
        EXPECT_NE(seed, 0);
        std::vector<int32_t> iterations;
        for (const SentClipEvent& sent : s.sent) {
            if (sent.event.kind == ClipEvent::startClip || sent.event.kind == ClipEvent::loopPassStarts) {
                EXPECT_EQ(sent.event.seed, seed);
                EXPECT_EQ(sent.event.contentPosition, 0);
                iterations.push_back(sent.event.loopIteration);
            }
        }
        EXPECT_EQ(iterations, (std::vector<int32_t>{0, 1, 2}));
        // The recorder hears the restarts of slot 0 with the content's signature.
        ASSERT_EQ(s.restarts.size(), 2u);
        EXPECT_EQ(s.restarts[0].frame, 100 + FRAMES_PER_BEAT);
        EXPECT_EQ(s.restarts[0].event.kind, ClipEvent::contentTimeSignatureChanges);
        EXPECT_EQ(s.restarts[0].event.timeSignature.signature, engine::TimeSignature::kDefaultSignature);
        // The model hears the seed and each iteration.
        const std::vector<Report> reports{{clip.get(), 13, 0}, {clip.get(), 12, seed}, {clip.get(), 13, 1},
                                          {clip.get(), 12, seed}, {clip.get(), 13, 2}, {clip.get(), 12, seed}};
        EXPECT_EQ(s.reports.reports, reports);
    }
}

TEST(ClipSequencer, StopsComeAtOnceOrAfterTheirOffsetAndFade)
{
    struct Case {
        const char* name;
        BeatTime offset;
        BeatTime fade;
        std::vector<std::tuple<int64_t, int32_t, int32_t>> expected;  // after the start
        BeatTime fadeOut;
    };
    const int64_t at = 1000;
    const Case cases[] = {
        {"no fade", 0, 0, {{at, ClipEvent::stopClip, 0}}, 0},
        {"fade, no offset", UNSET, 4 * BEAT, {{at + 4 * FRAMES_PER_BEAT, ClipEvent::stopClip, 0}}, 0},
        {"fade after an offset",
         2 * BEAT,
         4 * BEAT,
         {{at + 2 * FRAMES_PER_BEAT, ClipEvent::fadeOutSlot, 0}, {at + 6 * FRAMES_PER_BEAT, ClipEvent::stopClip, 0}},
         4 * BEAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipShape shape;
        shape.audio = false;
        shape.looping = false;
        auto clip = makeClip(shape);
        Sequencer s;
        s.send(ClipEvent::startClip, 0, clip.get());
        s.play(768);
        s.sent.clear();
        s.send(ClipEvent::stopClip, at, nullptr, 0, c.offset, c.fade);
        s.runUntil(at + 7 * FRAMES_PER_BEAT);
        EXPECT_EQ(s.kinds(), c.expected);
        if (c.fadeOut != 0) {
            EXPECT_EQ(ofKind(s.sent, ClipEvent::fadeOutSlot)[0].event.fade, c.fadeOut);
        }
        EXPECT_EQ(s.reports.reports.back(), (Report{clip.get(), 13, -1}));
        EXPECT_EQ(s.clips->getSlotClip(0), nullptr);
        EXPECT_EQ(s.clips->getClipCounter(), -1);
    }
}

TEST(ClipSequencer, AudioTakesTheFreeSlotAndAPendingStopEndsTheOlderOne)
{
    for (int32_t trackType : {0, 1, 2}) {
        SCOPED_TRACE(trackType);
        ClipShape shape;
        shape.looping = false;
        auto first = makeClip(shape);
        auto second = makeClip(shape);
        ClipShape notes = shape;
        notes.audio = false;
        auto third = makeClip(notes);
        Sequencer s;
        s.clips->setTrackType(trackType);
        s.send(ClipEvent::startClip, 10, first.get());
        s.play(256);
        // The old clip fades out over a beat while the new one starts.
        s.send(ClipEvent::stopClip, 300, nullptr, 0, 0, BEAT);
        s.send(ClipEvent::startClip, 300, second.get());
        s.runUntil(512);
        EXPECT_EQ(s.clips->getSlotClip(1), second.get());
        EXPECT_EQ(s.clips->getSlotClip(0), first.get());
        // A second stop while one is pending: the pending one (the older
        // slot) ends at the block's start, the new one is scheduled.
        s.send(ClipEvent::stopClip, 600, nullptr, 0, UNSET, BEAT);
        s.runUntil(768);
        EXPECT_EQ(s.clips->getSlotClip(0), nullptr);
        EXPECT_EQ(s.clips->getSlotClip(1), second.get());
        s.runUntil(24832);
        EXPECT_EQ(s.clips->getSlotClip(1), nullptr);
        // A note clip always takes slot 0.
        s.send(ClipEvent::startClip, 25000, third.get());
        s.runUntil(25088);
        EXPECT_EQ(s.clips->getSlotClip(0), third.get());

        // The fade-out of the older slot begins at once (offset 0).
        const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
            {10, ClipEvent::startClip, 0},          {10, ClipEvent::contentStarts, 0},
            {300, ClipEvent::startClip, 1},         {300, ClipEvent::contentStarts, 1},
            {300, ClipEvent::fadeOutSlot, 0},       {512, ClipEvent::stopClip, 0},
            {600 + FRAMES_PER_BEAT, ClipEvent::stopClip, 1},
            {25000, ClipEvent::startClip, 0},       {25000, ClipEvent::contentStarts, 0}};
        EXPECT_EQ(s.kinds(), expected);
        // The gate: only on hybrid tracks, while a slot holds audio.
        using Gate = std::vector<std::pair<int64_t, bool>>;
        const Gate gate = trackType == 2 ? Gate{{10, true}, {600 + FRAMES_PER_BEAT, false}} : Gate{};
        EXPECT_EQ(s.gate, gate);
    }
}

TEST(ClipSequencer, AClipAboutToBeRemovedStopsAtTheNextBlockAndItsWaitingStartIsDropped)
{
    ClipShape shape;
    shape.audio = false;
    auto clip = makeClip(shape);
    Sequencer s;
    s.send(ClipEvent::startClip, 10, clip.get(), 0, 4 * BEAT, 0);
    s.play(256);
    s.clips->forgetClip(clip.get());
    s.runUntil(5 * FRAMES_PER_BEAT);
    const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{{10, ClipEvent::startClip, 0},
                                                                      {256, ClipEvent::stopClip, 0}};
    EXPECT_EQ(s.kinds(), expected);
    EXPECT_EQ(s.clips->getSlotClip(0), nullptr);
}

TEST(ClipSequencer, AnAudioLoopWithAFadeStartsItsNextPassEarly)
{
    ClipShape shape;
    shape.loopLength = 1.0;
    auto clip = makeClip(shape);
    clip->contentNode->loopFadeTime = TICK;
    Sequencer s;
    s.send(ClipEvent::startClip, 0, clip.get());
    s.play(FRAMES_PER_BEAT + 256);
    // The next pass begins a quarter beat before the loop end, a quarter
    // beat before the loop start, fading in over that quarter; the pass end
    // then says the next pass already sounds and restarts nothing.
    const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
        {0, ClipEvent::startClip, 0},
        {0, ClipEvent::contentStarts, 0},
        {FRAMES_PER_BEAT - 6000, ClipEvent::loopPassStarts, 0},
        {FRAMES_PER_BEAT, ClipEvent::loopPassEnds, 0}};
    EXPECT_EQ(s.kinds(), expected);
    EXPECT_EQ(s.sent[2].event.contentPosition, -TICK);
    EXPECT_EQ(s.sent[2].event.fadeInLength, TICK);
    EXPECT_EQ(s.sent[2].event.flags[2], 1);
    EXPECT_EQ(s.sent[2].event.loopIteration, 1);
    EXPECT_EQ(s.sent[3].event.flags[2], 1);
}

// ------------------------------------------------------------------ the arrangement

// An arrangement clip timeline holding clips that the test owns.
struct Arrangement {
    EventTimelineNode timeline{nullptr, nullptr};
    std::vector<std::unique_ptr<ClipEventNode>> clips;

    ClipEventNode* add(ClipShape shape)
    {
        clips.push_back(makeClip(shape));
        timeline.addChildNode(0, clips.back().get(), timeline.getEventCount());
        return clips.back().get();
    }
    ~Arrangement()
    {
        while (timeline.getEventCount() > 0) {
            timeline.removeChildNode(0, timeline.getEvent(0), 0);
        }
    }
};

TEST(ClipSequencer, ArrangementClipsPlayUnderThePlayheadAndAnEarlyAudioClipEndsTheOneItOverlaps)
{
    Arrangement arrangement;
    ClipShape first;
    first.looping = false;
    first.duration = 8.0;
    ClipShape second = first;
    second.time = 6.0;
    second.duration = 2.0;
    second.fadeInTime = -1.0;
    ClipEventNode* a = arrangement.add(first);
    ClipEventNode* b = arrangement.add(second);
    Sequencer s;
    s.clips->setLane(&arrangement.timeline);
    s.send(ClipEvent::startArrangement, 0);
    s.play(9 * FRAMES_PER_BEAT);

    // b sounds from beat 5 in the other slot; a stops at b's position; b
    // ends with its duration.
    const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
        {0, ClipEvent::startClip, 0},
        {5 * FRAMES_PER_BEAT, ClipEvent::startClip, 1},
        {6 * FRAMES_PER_BEAT, ClipEvent::stopClip, 0},
        {8 * FRAMES_PER_BEAT, ClipEvent::stopClip, 1}};
    EXPECT_EQ(s.kinds(), expected);
    EXPECT_EQ(s.sent[0].event.node, a);
    EXPECT_EQ(s.sent[1].event.node, b);
    EXPECT_EQ(s.sent[1].event.contentPosition, -BEAT);
    for (const SentClipEvent& sent : s.sent) {
        EXPECT_EQ(sent.event.flags[1], 1);
    }
    EXPECT_TRUE(s.clips->isPlaying());
    EXPECT_EQ(arrangement.timeline.listeners[0], s.clips.get());

    // Stopping the arrangement leaves the timeline's listener slot.
    s.send(ClipEvent::stopArrangement, s.frame);
    s.runUntil(s.frame + 256);
    EXPECT_EQ(arrangement.timeline.listeners[0], nullptr);
    EXPECT_FALSE(s.clips->isArrangementActive());
}

TEST(ClipSequencer, AnOverlappedNoteClipEndsWhereTheNextBeginsAndNothingSoundsAfterTheArrangementStops)
{
    Arrangement arrangement;
    ClipShape first;
    first.audio = false;
    first.looping = false;
    first.duration = 8.0;
    ClipShape second = first;
    second.time = 6.0;
    second.duration = 4.0;
    arrangement.add(first);
    arrangement.add(second);
    Sequencer s;
    s.clips->setLane(&arrangement.timeline);
    s.send(ClipEvent::startArrangement, 0);
    s.play(7 * FRAMES_PER_BEAT);
    const int64_t end = s.frame;
    s.send(ClipEvent::stopArrangement, end);
    s.runUntil(end + 256);
    const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
        {0, ClipEvent::startClip, 0},
        {6 * FRAMES_PER_BEAT, ClipEvent::startClip, 1},
        {6 * FRAMES_PER_BEAT, ClipEvent::stopClip, 0},
        {end, ClipEvent::stopClip, 1}};
    EXPECT_EQ(s.kinds(), expected);
    EXPECT_EQ(s.clips->getSlotClip(0), nullptr);
    EXPECT_EQ(s.clips->getSlotClip(1), nullptr);
}

TEST(ClipSequencer, AStartInsideTwoOverlappingClipsStartsBoth)
{
    Arrangement arrangement;
    ClipShape shape;
    shape.looping = false;
    shape.duration = 4.0;
    arrangement.add(shape);
    shape.time = 2.0;
    shape.fadeInTime = -1.0;
    arrangement.add(shape);
    Sequencer s;
    s.clips->setLane(&arrangement.timeline);
    s.transport.setPosition(BeatTime(1.5 * BEAT));
    s.send(ClipEvent::startArrangement, 0);
    s.play(FRAMES_PER_BEAT + 256);
    // The earlier clip sounds on untracked and stops by the crossfade, as
    // long after the start as the later clip fades in early.
    const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{
        {0, ClipEvent::startClip, 0}, {0, ClipEvent::startClip, 1}, {FRAMES_PER_BEAT, ClipEvent::stopClip, 0}};
    EXPECT_EQ(s.kinds(), expected);
    EXPECT_EQ(s.sent[1].event.contentPosition, -BEAT / 2);
    EXPECT_EQ(s.clips->getPlayingEvents().size(), 1u);
}

TEST(ClipSequencer, EditsJumpsAndLoopChangesOfTheArrangement)
{
    ClipShape shape;
    shape.audio = false;
    shape.duration = 16.0;
    ClipShape launcher = shape;

    // A playing clip removed from the timeline stops at the next block.
    {
        Arrangement arrangement;
        ClipEventNode* clip = arrangement.add(shape);
        Sequencer s;
        s.clips->setLane(&arrangement.timeline);
        s.send(ClipEvent::startArrangement, 0);
        s.play(512);
        arrangement.timeline.removeChildNode(0, clip, 0);
        s.runUntil(768);
        const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{{0, ClipEvent::startClip, 0},
                                                                          {512, ClipEvent::stopClip, 0}};
        EXPECT_EQ(s.kinds(), expected);
        arrangement.timeline.addChildNode(0, clip, 0);
    }
    // A located transport ends the arrangement's clips at the block's start
    // and leaves a launcher clip, which is no playing event, sounding.
    for (bool withArrangement : {false, true}) {
        SCOPED_TRACE(withArrangement);
        Arrangement arrangement;
        arrangement.add(shape);
        auto free = makeClip(launcher);
        Sequencer s;
        s.clips->setLane(&arrangement.timeline);
        s.send(withArrangement ? ClipEvent::startArrangement : ClipEvent::startClip, 0, free.get());
        s.play(512);
        ScriptedContext::Flags locate;
        locate.locateAt = 0;
        locate.locateTo = 8 * BEAT;
        s.runUntil(768, locate);
        EXPECT_TRUE(s.clips->getPlayingEvents().empty());
        const auto stops = ofKind(s.sent, ClipEvent::stopClip);
        if (withArrangement) {
            ASSERT_EQ(stops.size(), 1u);
            EXPECT_EQ(stops[0].frame, 512);
            EXPECT_EQ(s.clips->getSlotClip(0), nullptr);
        } else {
            EXPECT_TRUE(stops.empty());
            EXPECT_EQ(s.clips->getSlotClip(0), free.get());
        }
    }
    // Editing the loop of a playing clip re-triggers its slot at the next
    // grid tick, where the edited clip would be: 1.5 beats into a loop of 2.
    {
        Arrangement arrangement;
        ClipEventNode* clip = arrangement.add(shape);
        Sequencer s;
        s.clips->setLane(&arrangement.timeline);
        s.send(ClipEvent::startArrangement, 0);
        s.play(30208);
        s.sent.clear();
        clip->contentNode->cueMarkerTimelineNode->loopRegionNode->duration = 2 * BEAT;
        s.runUntil(40000);
        const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{{36000, ClipEvent::loopPassEnds, 0},
                                                                          {36000, ClipEvent::loopPassStarts, 0}};
        EXPECT_EQ(s.kinds(), expected);
        EXPECT_EQ(s.sent[1].event.contentPosition, BEAT + BEAT / 2);
        // It goes on looping in the new length.
        s.runUntil(48000 + 256);
        EXPECT_EQ(std::get<0>(s.kinds().back()), 48000);
    }
}

TEST(ClipSequencer, CommandsOfOtherKindsStopTheProcess)
{
    for (int32_t kind : {2, 3, 4, 7, 9, 12, 13}) {
        SCOPED_TRACE(kind);
        Sequencer s;
        s.send(kind, 0);
        QUONTA_EXPECT_FATAL_STOP(s.play(256), "Illegal state: should only have arrangement playback modes here");
    }
}

TEST(ClipSequencer, LoopsOfNoLengthAndExtremeTimesFromThePeerPlayOn)
{
    // A loop of no length (or less) is not looped; nothing divides by it.
    for (double length : {0.0, -2.0}) {
        ClipShape shape;
        shape.audio = false;
        shape.loopLength = length;
        auto clip = makeClip(shape);
        Sequencer s;
        s.send(ClipEvent::startClip, 0, clip.get(), 3 * BEAT);
        s.play(2 * FRAMES_PER_BEAT);
        const std::vector<std::tuple<int64_t, int32_t, int32_t>> expected{{0, ClipEvent::startClip, 0},
                                                                          {0, ClipEvent::contentStarts, 0}};
        EXPECT_EQ(s.kinds(), expected) << length;
        EXPECT_EQ(s.sent[0].event.contentPosition, 3 * BEAT);
    }
    // Offsets and fades at the ends of the range (NaN from the peer arrives
    // as 0, huge values saturate): the delayed start never comes, a stop
    // with an unset offset and the largest fade never ends; nothing wraps.
    ClipShape shape;
    shape.audio = false;
    auto clip = makeClip(shape);
    Sequencer s;
    const BeatTime huge = std::numeric_limits<BeatTime>::max();
    s.send(ClipEvent::startClip, 0, clip.get(), huge, huge, huge);
    s.play(256);
    s.send(ClipEvent::stopClip, 300, nullptr, 0, UNSET, huge);
    s.runUntil(4 * FRAMES_PER_BEAT);
    EXPECT_TRUE(ofKind(s.sent, ClipEvent::contentStarts).empty());
    EXPECT_TRUE(ofKind(s.sent, ClipEvent::stopClip).empty());
    EXPECT_EQ(s.clips->getSlotClip(0), clip.get());
}

} // namespace
} // namespace tmo::core
