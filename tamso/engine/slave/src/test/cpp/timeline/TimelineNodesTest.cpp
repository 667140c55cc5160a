// A tree of timelines of every kind on the engine's node manager: nodes made
// from the model, edits applied by an audio thread of its own, and the tree
// torn down, every node deleted once.

#include <gtest/gtest.h>

#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/core/AbsoluteClipAutomationTimeline.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/timeline/ArrangementTimeline.h"
#include "tmo/timeline/AudioNoteClipContentTimeline.h"
#include "tmo/timeline/AudioNoteClipEvent.h"
#include "tmo/core/AutomationEventTimeline.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/event/DecimalValueEvent.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/timeline/NoteClipContentTimeline.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/sampling/SharedOnsetTimelines.h"
#include "tmo/sampling/SharedOnsetTimelinesNode.h"
#include "tmo/core/TemporalEvent.h"
#include "TimelineFixtures.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/timeline/TrackTimelineNode.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using test::appendItem;
using test::attachTarget;
using test::makeObject;

// An unchecked cast: the caller must name the class the object was really made from.
template <class T>
T* as(const SmartPtr<ModelObject>& object)
{
    return static_cast<T*>(object.get());
}

TEST(TimelineNodes, ATreeOfEveryKindIsBuiltEditedAndTornDown)
{
    // Declared ahead of the model objects, so the manager is destroyed after them even when a
    // failed assertion leaves the test early.
    NodeManager manager;
    test::ActiveNodeManager active(manager);
    // The end of an event, a chunk's batches on the audio thread, the tick.
    auto cycle = [&] { test::runEngineCycle(manager); };

    // Passed by reference to the builders, which advance it, so ids stay unique over all the trees
    // below.
    uint32_t id = 1;
    // A track's clips: an audio clip whose content has a lane of each kind,
    // and an instrument clip.
    SmartPtr<ModelObject> track = makeObject(test::schemaClass("track_timeline"), id);
    SmartPtr<ModelObject> clips = makeObject(test::schemaClass("note_clip_event_timeline"), id);
    SmartPtr<ModelObject> audio = test::makeClip(test::schemaClass("audio_note_clip_event"), id);
    as<AudioNoteClipEvent>(audio)->setTime(8.0);
    as<AudioNoteClipEvent>(audio)->setDuration(4.0);
    // A negative fade-in reaches back before the clip's time: 8.0 - 0.5 puts the start of the node
    // at beat 7.5, as checked below.
    as<AudioNoteClipEvent>(audio)->setFadeInTime(-0.5);
    // A plain pointer, valid as long as the clip `audio` holds its content.
    ModelObject* content = as<AudioNoteClipEvent>(audio)->getContentTimeline();
    // Makes an event of class `c` at `time` beats. The class must derive from TemporalEvent, since
    // the cast is not checked.
    auto point = [&](modrix::core::ClassDefinition* c, double time) {
        SmartPtr<ModelObject> event = makeObject(c, id);
        static_cast<TemporalEvent*>(event.get())->setTime(time);
        return event;
    };
    SmartPtr<ModelObject> absolute =
        test::makeLane(test::schemaClass("absolute_clip_automation_timeline"), test::schemaClass("float_automation_event_timeline"), id,
                       {point(test::schemaClass("decimal_value_event"), 0.0), point(test::schemaClass("decimal_value_event"), 1.0)});
    // The event classes differ from lane to lane (decimal, time signature, bool) so that one tree
    // covers several kinds of event timeline.
    SmartPtr<ModelObject> additive = test::makeLane(test::schemaClass("additive_clip_automation_timeline"),
                                                    test::schemaClass("time_signature_timeline"), id,
                                                    {point(test::schemaClass("time_signature_event"), 0.0)});
    SmartPtr<ModelObject> multiplicative =
        test::makeLane(test::schemaClass("multiplicative_clip_automation_timeline"), test::schemaClass("bool_automation_event_timeline"), id,
                       {point(test::schemaClass("bool_value_event"), 0.0), point(test::schemaClass("bool_value_event"), 2.0)});
    // These appends store the lanes without reactions. No node exists yet, and the nodes come
    // later from the finished model.
    appendItem(content, "absolute_automation_timelines", absolute.get());
    appendItem(content, "additive_automation_timelines", additive.get());
    appendItem(content, "multiplicative_automation_timelines", multiplicative.get());
    appendItem(clips.get(), "events", audio.get());
    appendItem(clips.get(), "events", test::makeClip(test::schemaClass("instrument_note_clip_event"), id).get());
    attachTarget(track.get(), "clip_timeline", clips.get());
    appendItem(track.get(), "automation_timelines",
               test::makeLane(test::schemaClass("arrangement_automation_timeline"), test::schemaClass("tempo_automation_event_timeline"), id,
                              {point(test::schemaClass("tempo_value_event"), 0.0)})
                   .get());

    // The arrangement (no node) with its markers; an arrangement lane; the
    // shared onset timelines.
    SmartPtr<ModelObject> arrangement = makeObject(test::schemaClass("arrangement_timeline"), id);
    SmartPtr<ModelObject> markers = makeObject(test::schemaClass("arrangement_cue_marker_timeline"), id);
    attachTarget(markers.get(), "loop_region", makeObject(test::schemaClass("loop_region"), id).get());
    appendItem(markers.get(), "events", point(test::schemaClass("titled_cue_marker"), 4.0).get());
    attachTarget(arrangement.get(), "cue_marker_timeline", markers.get());
    SmartPtr<ModelObject> lane = test::makeLane(test::schemaClass("arrangement_automation_timeline"),
                                                test::schemaClass("integer_automation_event_timeline"), id,
                                                {point(test::schemaClass("integer_value_event"), 0.0)});
    SmartPtr<ModelObject> shared = makeObject(test::schemaClass("shared_onset_timelines"), id);
    SmartPtr<ModelObject> onsets = makeObject(test::schemaClass("onset_event_timeline"), id);
    appendItem(onsets.get(), "events", point(test::schemaClass("onset_event"), 0.5).get());
    appendItem(shared.get(), "timelines", onsets.get());

    // The arrangement yields no node, which is why its markers are a root of their own in the loop
    // below.
    EXPECT_EQ(as<ArrangementTimeline>(arrangement)->instantiateNode(), nullptr);
    EXPECT_FALSE(as<EngineObject>(markers)->askOwnerChain());
    // Creating a root's node also builds the nodes beneath it: the clip, its content and its lanes
    // are never asked for theirs, yet the checks below find them.
    for (const SmartPtr<ModelObject>& root : {track, markers, lane, shared}) {
        ASSERT_NE(static_cast<EngineObject*>(root.get())->createNode<EngineObjectNode>(), nullptr);
    }
    cycle();

    // Made nodes hold what was read.
    auto* clipNode = static_cast<AudioNoteClipEventNode*>(as<EngineObject>(audio)->getNode());
    EXPECT_EQ(clipNode->time, beatsToBeatTime(8.0));
    EXPECT_EQ(clipNode->startTime, beatsToBeatTime(7.5));
    EXPECT_EQ(clipNode->duration, beatsToBeatTime(4.0));
    auto* contentNode = static_cast<AudioNoteClipContentTimelineNode*>(clipNode->contentNode);
    ASSERT_NE(contentNode, nullptr);
    // 0.02 beats in units of 2^32 per beat: 0.02 * 4294967296 = 85899345.92, with the fraction cut
    // off.
    EXPECT_EQ(contentNode->loopFadeTime, 85899345);
    EXPECT_TRUE(contentNode->shuffle);
    // Child kinds 1, 2 and 3 are the absolute, additive and multiplicative lanes, one of each
    // here.
    for (uint32_t kind : {1u, 2u, 3u}) {
        EXPECT_EQ(contentNode->getChildren(kind).size(), 1u);
    }
    auto* absoluteNode = static_cast<ClipAutomationTimelineNode*>(as<EngineObject>(absolute)->getNode());
    // The lane was built with cue markers of its own, yet it answers with those of the clip
    // content it sits in.
    EXPECT_EQ(absoluteNode->getCueMarkerTimelineNode(), contentNode->cueMarkerTimelineNode);
    EXPECT_EQ(absoluteNode->automationEventTimelineNode->getChildren(0).size(), 2u);
    auto* trackNode = static_cast<TrackTimelineNode*>(as<EngineObject>(track)->getNode());
    // The clip timeline comes first among the track's lanes, ahead of the automation lane.
    EXPECT_EQ(trackNode->getFirstLane(), as<EngineObject>(clips)->getNode());
    EXPECT_EQ(static_cast<TimelineNode*>(trackNode->getFirstLane())->getChildren(0).size(), 2u);
    EXPECT_EQ(static_cast<SharedOnsetTimelinesNode*>(as<EngineObject>(shared)->getNode())->getTimelines().size(), 1u);
    EXPECT_NE(static_cast<CueMarkerTimelineNode*>(as<EngineObject>(markers)->getNode())->loopRegionNode, nullptr);

    // Edits: the clip's fade-in and events, points in and out, a lane list
    // cleared, an event timeline replaced under a lane, playback events.
    as<AudioNoteClipEvent>(audio)->setFadeInTime(0.25);
    // Two whole records and three spare bytes. The spare bytes make no third event, so both lists
    // below have size 2.
    std::vector<unsigned char> bytes(2 * PlaybackRecord::SIZE + 3, 0);
    // Byte 8 of a record is its type: 1 in the first record, 2 in the second. A type left at 0
    // would be rejected by the decoder.
    bytes[8] = 1;
    bytes[56 + 8] = 2;
    as<AudioNoteClipEvent>(audio)->setEngineClipFadeEvents(bytes);
    static_cast<NoteClipContentTimeline*>(content)->setEnginePlaybackEvents(bytes);
    auto* floats = as<AutomationTimeline>(absolute)->getAutomationEventTimeline();
    // The position equals the count, so the point is appended. The next line takes the first point
    // out again: 2 + 1 - 1 leaves the two children checked after the cycle.
    floats->insertIntoEvents(static_cast<TemporalEvent*>(point(test::schemaClass("decimal_value_event"), 3.0).get()),
                             floats->getEventsCount());
    floats->removeFromEvents(floats->getEventsAt(0), 0, true);
    static_cast<ClipContentTimeline*>(content)->clearAdditiveAutomationTimelines();
    // Gives up the test's own reference once the list has let go of the lane, so that the object
    // can be deleted during the cycle and the pending count come back to 0.
    additive = nullptr;
    // The new event timeline is empty, which lets the check below tell it from the old one with
    // its two points.
    as<AutomationTimeline>(multiplicative)
        ->setAutomationEventTimeline(static_cast<AutomationEventTimeline*>(
            makeObject(test::schemaClass("bool_automation_event_timeline"), id).get()));
    // The edits above are queued records. The node pointers taken earlier show the new state after
    // this cycle has applied them.
    cycle();

    // A positive fade-in lies inside the clip, so the start falls back to the clip's own time.
    // With -0.5 it was half a beat earlier.
    EXPECT_EQ(clipNode->startTime, clipNode->time);
    ASSERT_NE(clipNode->fadeEvents, nullptr);
    EXPECT_EQ(clipNode->fadeEvents->size(), 2u);
    // One list was handed over and applied, so the version stands at 1.
    EXPECT_EQ(contentNode->playbackEventsVersion, 1u);
    ASSERT_NE(contentNode->playbackEvents, nullptr);
    EXPECT_EQ(contentNode->playbackEvents->size(), 2u);
    EXPECT_EQ(absoluteNode->automationEventTimelineNode->getChildren(0).size(), 2u);
    // Kind 2 is the additive list, emptied by the clear.
    EXPECT_EQ(contentNode->getChildren(2).size(), 0u);
    // The replaced event timeline's node stays with the lane's node.
    auto* multiplicativeNode = static_cast<ClipAutomationTimelineNode*>(as<EngineObject>(multiplicative)->getNode());
    EXPECT_EQ(multiplicativeNode->automationEventTimelineNode->getChildren(0).size(), 2u);
    // The deletions caused by the edits are finished within the same cycle and none is carried
    // into the teardown.
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);

    // Torn down: every root released; the tick deletes objects and nodes.
    for (SmartPtr<ModelObject>* root : {&track, &clips, &audio, &absolute, &multiplicative, &arrangement, &markers,
                                        &lane, &shared, &onsets}) {
        *root = nullptr;
    }
    cycle();
    // A node still waiting here would mean that the teardown needs more than one cycle.
    EXPECT_EQ(manager.getPendingDeletionCount(), 0);
}

} // namespace
} // namespace tmo::core
