// The track sequencer and its launch actions on the scripted transport
// (120 BPM, 48 kHz, 4/4 with sixteenth ticks: a beat is 24,000 frames, a
// tick 6,000): golden clip-event streams for launches, stops, follow
// actions, loop changes, recording and loop wraps; the lane sequencer's
// filter; the follow actions' targets and the track's random draw.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "ClipNodeFixtures.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"
#include "tmo/track/TrackNode.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/matrix/FollowActionTargets.h"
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
// This is 0.04 beat rounded down to a whole unit, 960 frames at this tempo.
constexpr BeatTime CROSSFADE = 0x0A3D70A3;
constexpr uint32_t FRAMES = 256;

std::unique_ptr<TrackSequencerProcessor> makeSequencer()
{
    engine::PortLayout layout;
    // Port type 22 has to match the unchecked cast to EventOutport in Track::runUntil().
    layout.outportTypes.push_back(22);
    return std::unique_ptr<TrackSequencerProcessor>(
        engine::ProcessorCreatorSingleton<TrackSequencerProcessor>::getInstance()->create(&layout, nullptr));
}

// A track sequencer on the scripted transport, blocks of 256 frames.
struct Track {
    ScriptedContext transport;
    std::unique_ptr<TrackSequencerProcessor> sequencer = makeSequencer();
    std::vector<SentClipEvent> sent;
    // The count goes on across calls and also while the transport stands still, so the frames in
    // `sent` are absolute from the track's first block.
    int64_t frame = 0;

    // Blocks until `until` (absolute frame); `first` applies to the first.
    void runUntil(int64_t until, const ScriptedContext::Flags& first = {})
    {
        bool isFirst = true;
        // Whole blocks are run, so the loop may pass `until`: 30000 ends at 30208, and the next
        // call goes on from there.
        while (frame < until) {
            const engine::Context* context = transport.next(FRAMES, isFirst ? first : ScriptedContext::Flags{});
            isFirst = false;
            sequencer->process(context);
            test::collectClipEvents(static_cast<engine::EventOutport*>(sequencer->getOutport(0))->getBuffer(), frame,
                                    sent);
            frame += FRAMES;
        }
    }
    void start(int64_t until)
    {
        ScriptedContext::Flags flags;
        flags.start = true;
        runUntil(until, flags);
    }
};

TEST(TrackSequencer, ALaunchOnTheBarFiresOneTickEarlyForAudioOnTheLineForNotesAndAtOnceWhenOff)
{
    struct Case {
        const char* name;
        bool audio;
        int32_t quantization;
        int64_t frame;       // where stop and start are sent
        BeatTime offset;
        BeatTime fade;
        BeatTime content;    // the new clip's content position
    };
    // For audio the events go out one tick before the bar at 96000, at 90000. The offset of 0.21
    // beat (5040 frames) and the fade of 0.04 beat (960) then end exactly on the bar, and a
    // content position of -TICK reaches 0 there. With quantization 1 the launch takes the next
    // block, which begins at 23808 = 93 x 256.
    const Case cases[] = {
        {"audio on the bar", true, 5, 90000, TICK - CROSSFADE, CROSSFADE, -TICK},
        {"notes on the bar", false, 5, 96000, 0, 0, 0},
        {"off", true, 1, 23808, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipShape shape;
        shape.audio = c.audio;
        auto playing = makeClip(shape);
        auto next = makeClip(shape);
        Track track;
        track.sequencer->setMode(TrackSequencerProcessor::launcherClipMode, playing.get());
        track.start(23808);  // the transport starts; the track's clip with it
        ASSERT_EQ(ofKind(track.sent, ClipEvent::startClip).size(), 1u);
        track.sequencer->setPendingAction<LaunchClipAction>(next.get(), playing.get(), true, c.quantization, 0);
        track.runUntil(120000);

        const auto stops = ofKind(track.sent, ClipEvent::stopClip);
        const auto starts = ofKind(track.sent, ClipEvent::startClip);
        ASSERT_EQ(stops.size(), 1u);
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(stops[0].frame, c.frame);
        EXPECT_EQ(stops[0].event.node, playing.get());
        EXPECT_EQ(stops[0].event.offset, c.offset);
        EXPECT_EQ(stops[0].event.fade, c.fade);
        EXPECT_EQ(starts[1].frame, c.frame);
        EXPECT_EQ(starts[1].event.node, next.get());
        EXPECT_EQ(starts[1].event.offset, c.offset);
        EXPECT_EQ(starts[1].event.fade, c.fade);
        EXPECT_EQ(starts[1].event.contentPosition, c.content);
        EXPECT_NE(starts[1].event.seed, 0);
        EXPECT_EQ(track.sequencer->getCurrentClip(), next.get());
        EXPECT_EQ(track.sequencer->getPendingAction(), nullptr);
        // Two starts were sent, but the one for the clip given to setMode() is not counted, only
        // the launch.
        EXPECT_EQ(track.sequencer->getStartedClipCount(), 1);
    }
    EXPECT_EQ(0x35C28F5D, TICK - CROSSFADE);
}

TEST(TrackSequencer, WhileStoppedStopsAndReturnsRunAtOnceAndLaunchesWaitForTheTransport)
{
    auto clip = makeClip(ClipShape{});
    Track track;
    track.sequencer->setMode(TrackSequencerProcessor::arrangementMode, nullptr);
    track.sequencer->setPendingAction<LaunchClipAction>(clip.get(), nullptr, true, 5, 0);
    // No block here carries the start flag, so the transport stands still and the launch stays
    // pending with nothing sent.
    track.runUntil(1024);
    EXPECT_NE(track.sequencer->getPendingAction(), nullptr);
    EXPECT_TRUE(track.sent.empty());

    // Setting an action replaces the one still waiting, so the launch is gone and the return to
    // the arrangement runs in the next block.
    track.sequencer->setPendingAction<LaunchArrangementAction>();
    track.runUntil(1280);
    ASSERT_EQ(track.sent.size(), 1u);
    EXPECT_EQ(track.sent[0].event.kind, ClipEvent::backToArrangement);
    EXPECT_EQ(track.sequencer->getMode(), TrackSequencerProcessor::arrangementMode);

    // A LaunchClipAction with a null target is a stop, and unlike a launch it does not wait for
    // the transport.
    track.sequencer->setPendingAction<LaunchClipAction>(nullptr, nullptr, false, 0, 0);
    track.runUntil(1536);
    EXPECT_EQ(track.sequencer->getMode(), TrackSequencerProcessor::stoppedMode);
    EXPECT_EQ(track.sequencer->getPendingAction(), nullptr);

    // A launch waits, then starts on the first bar line once playing.
    track.sequencer->setPendingAction<LaunchClipAction>(clip.get(), nullptr, true, 5, 0);
    track.runUntil(2048);
    EXPECT_NE(track.sequencer->getPendingAction(), nullptr);
    // The transport begins at its own position 0 in the block at frame 2048, so that block's first
    // frame is a bar line.
    track.start(4096);
    const auto starts = ofKind(track.sent, ClipEvent::startClip);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].frame, 2048);
    EXPECT_EQ(starts[0].event.offset, 0);  // no early launch in the block the transport starts
}

TEST(TrackSequencer, ContinueImmediatelyKeepsTheLoopPhase)
{
    auto first = makeClip(ClipShape{});
    ClipShape other;
    other.settings.launchMode = 2;
    auto second = makeClip(other);
    Track track;
    track.sequencer->setMode(TrackSequencerProcessor::stoppedMode, nullptr);
    track.sequencer->setPendingAction<LaunchClipAction>(first.get(), nullptr, true, 1, 0);
    track.start(35840);
    // This is read after exactly 140 blocks, 35840 / 24000 = 1.4933 beats. It is less than the
    // loop's 4 beats, so the expected content position needs no wrapping.
    const BeatTime elapsed = track.transport.continuousPosition();
    track.sequencer->setPendingAction<LaunchClipAction>(second.get(), first.get(), true, 5, 2);
    track.runUntil(36096);
    const auto starts = ofKind(track.sent, ClipEvent::startClip);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].frame, 35840);
    // 35,840 frames into a loop of 4 beats: the new clip starts as far in.
    EXPECT_EQ(starts[1].event.contentPosition, elapsed);
    EXPECT_EQ(starts[1].event.fade, CROSSFADE);
}

TEST(TrackSequencer, ANonLoopingClipFollowsAtItsEndButNotBeforeAQuarterBeat)
{
    // An end at 2.0 is frame 48000, and the fade of 960 frames puts the stop near 47040; an end at
    // 0.1 is raised to 0.25 beat, frame 6000, with the stop near 5040. Both expected frames are
    // one later, because CROSSFADE is rounded down and the exact frame is still a fraction too far
    // from the end.
    for (double end : {2.0, 0.1}) {
        ClipShape shape;
        shape.looping = false;
        shape.clipEnd = end;
        auto clip = makeClip(shape);
        Track track;
        track.sequencer->setMode(TrackSequencerProcessor::stoppedMode, nullptr);
        track.sequencer->setPendingAction<LaunchClipAction>(clip.get(), nullptr, true, 1, 0);
        track.start(60000);
        const auto stops = ofKind(track.sent, ClipEvent::stopClip);
        ASSERT_EQ(stops.size(), 1u) << end;
        // The follow action "stop" (0) fades out over 0.04 beat and ends at
        // the clip's end (at least a quarter beat after the start): the first
        // frame 0.04 beat (171,798,691 / 2^32) or less before it.
        EXPECT_EQ(stops[0].frame, end > 0.25 ? 47041 : 5041) << end;
        EXPECT_EQ(stops[0].event.fade, CROSSFADE);
        EXPECT_EQ(track.sequencer->getMode(), TrackSequencerProcessor::stoppedMode);
    }
}

TEST(TrackSequencer, ALoopChangeRestartsTheClipAtTheNextBeatInPhase)
{
    auto clip = makeClip(ClipShape{});
    auto queued = makeClip(ClipShape{});
    Track track;
    track.sequencer->setMode(TrackSequencerProcessor::stoppedMode, nullptr);
    track.sequencer->setPendingAction<LaunchClipAction>(clip.get(), nullptr, true, 1, 0);
    track.start(30000);
    // The loop is shortened while the clip plays, at frame 30208 or about 1.26 beats, so the next
    // beat line is 48000.
    clip->contentNode->cueMarkerTimelineNode->loopRegionNode->duration = 2 * BEAT;
    track.sequencer->setPendingAction<LaunchClipAction>(queued.get(), clip.get(), true, 3, 0);
    track.runUntil(60000);
    const auto starts = ofKind(track.sent, ClipEvent::startClip);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].frame, 48000);
    EXPECT_EQ(starts[1].event.node, clip.get());
    // The position is the 2 beats elapsed since the start at frame 0; the restarted clip does not
    // begin again at 0.
    EXPECT_EQ(starts[1].event.contentPosition, 2 * BEAT);
    EXPECT_EQ(starts[1].event.fade, CROSSFADE);
    EXPECT_EQ(track.sequencer->getPendingAction(), nullptr);  // the queued launch is dropped
}

TEST(TrackSequencer, ArrangementStopsWhileArmedRecordingAndAtLoopWraps)
{
    Track track;
    track.sequencer->setMode(TrackSequencerProcessor::arrangementMode, nullptr);
    track.sequencer->armed = true;
    // Both this and `armed` are set so that recording mutes the arrangement.
    track.sequencer->keepPlayingWhileRecording = false;
    track.transport.loopOn = true;
    track.transport.loopEndBeat = 2 * BEAT;
    track.start(2560);
    ScriptedContext::Flags on;
    on.recordStartAt = 100;
    // The recording starts inside the block that begins at 2560, so the expected frame is 2560 +
    // 100 and not the block's start.
    track.runUntil(5120, on);
    ScriptedContext::Flags off;
    off.recordStopAt = 50;
    track.runUntil(7680, off);
    track.runUntil(49152);
    ScriptedContext::Flags stop;
    stop.stop = true;
    track.runUntil(49408, stop);

    std::vector<std::pair<int64_t, int32_t>> kinds;
    for (const SentClipEvent& sent : track.sent) {
        kinds.emplace_back(sent.frame, sent.event.kind);
        // Each event of the arrangement, start or stop, has this flag set.
        EXPECT_EQ(sent.event.flags[1], 1);
    }
    // Start; muted at the recording's first frame, back where it stops; the
    // wrap at 2 beats: 6 then 5 on one frame; the transport's stop.
    const std::vector<std::pair<int64_t, int32_t>> expected{{0, 5}, {2560 + 100, 6}, {5120 + 50, 5},
                                                            {48000, 6}, {48000, 5}, {49152, 6}};
    EXPECT_EQ(kinds, expected);
    // The two events of the wrap share frame 48000 but not the position: the stop carries the
    // loop's end, 2 beats, and the start after it the loop's beginning, 0.
    EXPECT_EQ(track.sent[4].event.position, 0);
    EXPECT_EQ(track.sent[3].event.position, 2 * BEAT);
}

TEST(TrackSequencer, TheTrackNodesLaunchMessagesMakeAndDropThePendingAction)
{
    engine::test::TestEngine engine{48000, FRAMES};
    TrackNode node(nullptr, TrackNode::Settings{}, TrackNode::Members{});
    node.build();
    TrackSequencerProcessor* sequencer = node.getTrackSequencer();
    ClipShape shape;
    shape.settings.launchQuantization = 7;
    shape.settings.launchMode = 1;
    auto clip = makeClip(shape);

    // The false after the clip makes the node ignore the 3 and 0 that follow and take quantization
    // 7 and mode 1 from the clip's settings.
    engine::ArgumentsToNode launch;  // the clip's own options unless asked
    launch.addPointer(clip.get());
    launch.addBool(false);
    launch.addInt(3);
    launch.addInt(0);
    node.processMessage(TrackNode::LAUNCH_CLIP_MESSAGE, &launch);
    auto* action = dynamic_cast<LaunchClipAction*>(sequencer->getPendingAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->target, clip.get());
    EXPECT_EQ(action->launchQuantization, 7);
    EXPECT_EQ(action->launchMode, 1);

    // The argument list is used again because its first entry is the clip. A pending launch of a
    // removed clip would be left with a dangling target.
    node.processMessage(TrackNode::ABOUT_TO_REMOVE_CLIP_MESSAGE, &launch);  // the clip goes: its launch too
    EXPECT_EQ(sequencer->getPendingAction(), nullptr);

    // BeatTime is an integer type, and C++ leaves the conversion of NaN to an integer undefined,
    // so the value has to be caught before it is converted.
    engine::ArgumentsToNode fromBeatTime;  // a NaN beat time reads as 0
    fromBeatTime.addPointer(clip.get());
    fromBeatTime.addDouble(std::numeric_limits<double>::quiet_NaN());
    fromBeatTime.addBool(true);
    node.processMessage(TrackNode::LAUNCH_FROM_BEAT_TIME_MESSAGE, &fromBeatTime);
    auto* fromBeat = dynamic_cast<LaunchClipFromBeatTimeAction*>(sequencer->getPendingAction());
    ASSERT_NE(fromBeat, nullptr);
    EXPECT_EQ(fromBeat->beatTime, 0);

    node.processMessage(TrackNode::LAUNCH_ARRANGEMENT_MESSAGE, nullptr);
    EXPECT_NE(dynamic_cast<LaunchArrangementAction*>(sequencer->getPendingAction()), nullptr);
    node.processMessage(TrackNode::CLEAR_QUEUED_ACTION_MESSAGE, nullptr);
    EXPECT_EQ(sequencer->getPendingAction(), nullptr);
    node.processMessage(TrackNode::CLEAR_QUEUED_ACTION_MESSAGE, nullptr);  // nothing pending: nothing changes
    // A stop is queued as the same action type as a launch, told apart by its null target.
    node.processMessage(TrackNode::STOP_TRACK_MESSAGE, nullptr);
    action = dynamic_cast<LaunchClipAction*>(sequencer->getPendingAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->target, nullptr);
}

TEST(TrackLaneSequencer, PassesTheLanesKindsOnlyAndSeedsClipStarts)
{
    engine::PortLayout layout;
    layout.inportTypes.push_back(22);
    layout.outportTypes.push_back(22);
    std::unique_ptr<TrackLaneSequencerProcessor> lanes(
        engine::ProcessorCreatorSingleton<TrackLaneSequencerProcessor>::getInstance()->create(&layout, nullptr));
    engine::EventOutport source(22, 16);
    lanes->connectInport(0, &source);
    EventTimelineNode lane(nullptr, nullptr);
    lanes->setLane(&lane);
    // Only the address counts: it serves as a node pointer to recognise in the output and must not
    // be read through as a clip.
    int marker = 0;
    for (int32_t kind : {0, 1, 5, 6, 7, 8, 9, 10, 11}) {
        ClipEvent event{};
        // The kind also serves as the frame, which keeps the events in rising time order.
        event.time = kind * 256;
        event.kind = kind;
        event.node = &marker;
        event.offset = 3;
        event.fade = 4;
        event.fadeInLength = 5;
        source.getBuffer()->append(event);
    }
    ScriptedContext transport;
    lanes->process(transport.next(FRAMES));
    std::vector<SentClipEvent> out;
    test::collectClipEvents(static_cast<engine::EventOutport*>(lanes->getOutport(0))->getBuffer(), 0, out);
    ASSERT_EQ(out.size(), 5u);
    // Kinds 7, 9, 10 and 11 are dropped. Kinds 0 and 1 keep their offset of 3; for 5, 6 and 8 it
    // becomes 0 and flags[1] is set. The fade-in length is cleared for all five.
    const int32_t kinds[] = {0, 1, 5, 6, 8};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const ClipEvent& e = out[i].event;
        EXPECT_EQ(e.kind, kinds[i]);
        EXPECT_EQ(e.fadeInLength, 0);
        EXPECT_EQ(e.flags[1], e.kind >= 5 ? 1 : 0);
        EXPECT_EQ(e.offset, e.kind <= 1 ? 3 : 0);
        EXPECT_EQ(e.timeSignature.signature, 0xFFFFFFFFu);
    }
    EXPECT_EQ(out[0].event.node, &marker);
    EXPECT_NE(out[0].event.seed, 0);
    // A clip stop goes on without its node, while kind 5 below gets the lane as its node in place
    // of the marker.
    EXPECT_EQ(out[1].event.node, nullptr);
    EXPECT_EQ(out[2].event.node, &lane);
}

// A launcher column from a pattern: a letter a clip, '_' an empty slot.
struct Column {
    // The letters must be capitals from A to Z, since they index `clips`, and each may appear
    // once: a second use would replace a clip that a slot still refers to.
    explicit Column(const std::string& pattern) : slots(nullptr)
    {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            auto* slot = new MatrixSlotNode(nullptr);
            if (pattern[i] != '_') {
                clips[pattern[i] - 'A'] = makeClip(ClipShape{});
                slot->holdClip(clips[pattern[i] - 'A'].get());
            }
            slots.addChildNode(0, slot, i);
        }
    }
    // The slots and the unique_ptrs refer to the same clips, so the slots let go of them before
    // the members are destroyed.
    ~Column()
    {
        for (std::size_t i = 0; i < slots.getSlotCount(); ++i) {
            slots.getSlot(i)->holdClip(nullptr);
        }
    }
    ClipEventNode* clip(char name) { return name == '_' ? nullptr : clips[name - 'A'].get(); }
    char nameOf(ClipEventNode* node)
    {
        // The null check is needed because letters absent from the pattern hold null and would
        // match a null node. A null or foreign node gives '_'.
        for (int i = 0; i < 26; ++i) {
            if (node != nullptr && clips[i].get() == node) {
                return char('A' + i);
            }
        }
        return '_';
    }

    std::unique_ptr<ClipEventNode> clips[26];
    MatrixTrackSlotsNode slots;
};

TEST(FollowActionTargets, PicksFromSlotsAndBlocks)
{
    // Empty slots divide the column into the blocks {A}, {B, C} and {D}.
    Column column("A_BC_D");
    std::mt19937 random(1);
    struct Case {
        int32_t action;
        char current;
        char expected;
    };
    // Actions 3 and 9 both lead from B to C but differ at the column's end: from D, 3 finds
    // nothing, while 9 goes round to A. Action 4 from B finds nothing because the slot just above
    // is empty, and 17 skips the gap to the next block's D.
    const Case cases[] = {
        {3, 'B', 'C'},  {4, 'B', '_'},  {9, 'B', 'C'},  {9, 'D', 'A'},  {10, 'B', 'B'}, {11, 'B', 'C'},
        {14, 'C', 'B'}, {15, 'B', 'A'}, {17, 'B', 'D'}, {5, 'D', 'A'},  {6, 'A', 'D'},  {13, 'A', '_'},
        {0, 'B', '_'},  {1, 'B', '_'},  {21, 'B', '_'}, {3, 'D', '_'},  {15, 'A', 'A'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column.nameOf(resolveFollowActionTarget(column.slots, random, c.action, column.clip(c.current),
                                                          column.clip('A'))),
                  c.expected)
            << c.action << " from " << c.current;
    }
    // Action 2 returns the clip passed as the last argument, wherever the current one is.
    EXPECT_EQ(resolveFollowActionTarget(column.slots, random, 2, column.clip('B'), column.clip('D')), column.clip('D'));

    // The top block: the first in the previous block is slot 0's clip when
    // it is filled, none when it is empty; alone in one block, no other.
    Column top("AB_C");
    EXPECT_EQ(top.nameOf(resolveFollowActionTarget(top.slots, random, 15, top.clip('A'), nullptr)), 'A');
    Column emptyTop("_AB");
    EXPECT_EQ(emptyTop.nameOf(resolveFollowActionTarget(emptyTop.slots, random, 15, emptyTop.clip('A'), nullptr)),
              '_');
    Column single("AB");
    EXPECT_EQ(resolveFollowActionTarget(single.slots, random, 19, single.clip('A'), nullptr), nullptr);
}

TEST(FollowActionTargets, RandomChoicesStayInTheirCandidatesAndOneCandidateDrawsNothing)
{
    // The blocks are {A}, {B, C, E} and {D}. Starting from C leaves more than one candidate for
    // each of the actions in the loop.
    Column column("A_BCE_D");
    std::mt19937 random(7);
    const std::mt19937 before = random;
    // The temporary column lives until the end of this statement, so the returned pointer is
    // compared with null here and not kept.
    EXPECT_EQ(resolveFollowActionTarget(Column("_A__").slots, random, 7, nullptr, nullptr) != nullptr, true);
    EXPECT_TRUE(random == before);  // one filled slot: no draw
    for (int i = 0; i < 50; ++i) {
        // Action 12 may return C itself, whereas 13 picks only among the others of its block. A
        // null result becomes '_', which is in none of the candidate strings and so fails too.
        const char inBlock = column.nameOf(resolveFollowActionTarget(column.slots, random, 12, column.clip('C'), nullptr));
        EXPECT_NE(std::string("BCE").find(inBlock), std::string::npos);
        const char other = column.nameOf(resolveFollowActionTarget(column.slots, random, 13, column.clip('C'), nullptr));
        EXPECT_NE(std::string("BE").find(other), std::string::npos);
        const char otherBlock =
            column.nameOf(resolveFollowActionTarget(column.slots, random, 19, column.clip('C'), nullptr));
        EXPECT_NE(std::string("AD").find(otherBlock), std::string::npos);
        const char anyOther = column.nameOf(resolveFollowActionTarget(column.slots, random, 8, column.clip('C'), nullptr));
        EXPECT_NE(anyOther, 'C');
        EXPECT_NE(anyOther, '_');
    }
}

TEST(FollowActionTargets, NextRandomIndexRejectsTheIncompleteLastRun)
{
    // The reference generator's first outputs for seed 5489: 3499211612,
    // 581869302, 3890346734.
    std::mt19937 random(5489);
    // 3499211612 % 6 is 2. The whole runs of 6 end at 4294967292, so this output is taken without
    // a second draw.
    EXPECT_EQ(nextRandomIndex(random, 0, 5), int32_t(3499211612u % 6));
    EXPECT_EQ(nextRandomIndex(random, 10, 10), 10);  // no draw
    // The generator's second output appears here, which proves that the call with equal bounds
    // took none. 581869302 % 6 is 0.
    EXPECT_EQ(nextRandomIndex(random, 0, 5), int32_t(581869302u % 6));
    // m = 3 x 2^30: 3499211612 lies in the incomplete last run and is drawn
    // again; 581869302 is taken.
    std::mt19937 again(5489);
    // The range holds 3221225472 values, more than int32_t can count, so its size needs unsigned
    // or wider arithmetic. Only one whole run fits in 2^32; accepting outputs from 3221225472 up
    // would make the lowest 2^30 results twice as likely.
    EXPECT_EQ(nextRandomIndex(again, -1610612736, 1610612735), -1610612736 + 581869302);
}

} // namespace
} // namespace tmo::core
