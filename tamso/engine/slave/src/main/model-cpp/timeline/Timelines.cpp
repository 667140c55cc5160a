// The engine's timeline classes: lists mirrored into child-node edits,
// played members into node messages, and the nodes made from the current
// values.

#include "engine/core/Arguments.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/timeline/ArrangementCueMarkerTimeline.h"
#include "tmo/timeline/AudioNoteClipContentTimeline.h"
#include "tmo/core/AutomationEventTimeline.h"
#include "tmo/timeline/AutomationTimeline.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/BoolAutomationEventTimeline.h"
#include "tmo/timeline/ClipAutomationTimeline.h"
#include "tmo/timeline/ClipContentTimeline.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipCueMarkerTimeline.h"
#include "tmo/timeline/CueMarkerTimeline.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/timeline/EnumAutomationEventTimeline.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimeline.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/timeline/FloatAutomationEventTimeline.h"
#include "tmo/timeline/InstrumentNoteClipContentTimeline.h"
#include "tmo/timeline/IntegerAutomationEventTimeline.h"
#include "tmo/event/LoopRegion.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/timeline/NoteClipContentTimeline.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/timeline/OnsetEventTimeline.h"
#include "tmo/timeline/PlaybackEventDecoding.h"
#include "tmo/core/StartMarker.h"
#include "tmo/core/StopMarker.h"
#include "tmo/timeline/TimeSignatureTimeline.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/timeline/TrackTimelineNode.h"
#include "tmo/control/ValueAtom.h"

namespace tmo::core {

// ------------------------------------------------------------- event timelines

EngineSharedMemoryHelperNode* EventTimeline::makeHelperNode()
{
    // Null is a valid result: the node made with it simply publishes no play position.
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    return helper != nullptr ? helper->createNode<EngineSharedMemoryHelperNode>() : nullptr;
}

EngineObjectNode* FloatAutomationEventTimeline::instantiateNode()
{
    // The event timelines below follow the same pattern: the class of the timeline decides the
    // class of the node, and the new helper node is handed to that node, which deletes it. The
    // events themselves are not passed, as `EventTimelineNode::build` makes their nodes.
    return new FloatAutomationEventTimelineNode(this, makeHelperNode());
}

EngineObjectNode* IntegerAutomationEventTimeline::instantiateNode()
{
    return new IntegerAutomationEventTimelineNode(this, makeHelperNode());
}

EngineObjectNode* EnumAutomationEventTimeline::instantiateNode()
{
    return new EnumAutomationEventTimelineNode(this, makeHelperNode());
}

EngineObjectNode* BoolAutomationEventTimeline::instantiateNode()
{
    return new BoolAutomationEventTimelineNode(this, makeHelperNode());
}

EngineObjectNode* TimeSignatureTimeline::instantiateNode()
{
    return new TimeSignatureTimelineNode(this, makeHelperNode());
}

EngineObjectNode* NoteClipEventTimeline::instantiateNode()
{
    return new ClipEventTimelineNode(this, makeHelperNode());
}

EngineObjectNode* OnsetEventTimeline::instantiateNode()
{
    // The onset node also receives the timeline's lookup id, cut to 32 bits.
    return new OnsetEventTimelineNode(this, makeHelperNode(), static_cast<uint32_t>(getEngineLookupId()));
}

// ---------------------------------------------------------------- cue markers

LoopRegionEventNode* CueMarkerTimeline::makeLoopRegionNode()
{
    // Null when the timeline has no loop region. Otherwise the node made here will belong to the
    // cue marker node it is passed to.
    LoopRegion* loop = getLoopRegion();
    return loop != nullptr ? loop->createNode<LoopRegionEventNode>() : nullptr;
}

EngineObjectNode* ArrangementCueMarkerTimeline::instantiateNode()
{
    // Made in a statement of its own, before the loop region node. C++ leaves the order of
    // evaluating constructor arguments open, so creating both inside the call would not fix which
    // comes first.
    EngineSharedMemoryHelperNode* helper = makeHelperNode();
    return new CueMarkerTimelineNode(this, helper, makeLoopRegionNode(), getIsLoopEnabled());
}

EngineObjectNode* ClipCueMarkerTimeline::instantiateNode()
{
    EngineSharedMemoryHelperNode* helper = makeHelperNode();
    LoopRegionEventNode* loop = makeLoopRegionNode();
    // The start and stop markers are optional, and each missing one is passed as null. All four
    // part nodes become the property of the cue marker node.
    EventNode* start = getStartMarker() != nullptr ? getStartMarker()->createNode<EventNode>() : nullptr;
    EventNode* stop = getStopMarker() != nullptr ? getStopMarker()->createNode<EventNode>() : nullptr;
    return new ClipCueMarkerTimelineNode(this, helper, loop, getIsLoopEnabled(), start, stop);
}

// ---------------------------------------------------------- automation lanes

AutomationTimeline::AutomationTimeline()
{
    setClassTraits(0);
}

AutomationTimeline::~AutomationTimeline() = default;

AutomationEventTimelineNode* AutomationTimeline::makeEventTimelineNode()
{
    AutomationEventTimeline* timeline = getAutomationEventTimeline();
    // Remembers which event timeline the lane's node was made from, null included.
    mNodeEventTimeline = timeline;
    return timeline != nullptr ? timeline->createNode<AutomationEventTimelineNode>() : nullptr;
}

EngineObjectNode* ArrangementAutomationTimeline::instantiateNode()
{
    return new ArrangementAutomationTimelineNode(this, makeEventTimelineNode());
}

EngineObjectNode* ClipAutomationTimeline::instantiateNode()
{
    // The lane's own parts are made anew with `createNode` and will be held by the lane node. The
    // clip's markers and the value atom below are looked up with `getNode`, which leaves them with
    // their owners.
    AutomationEventTimelineNode* events = makeEventTimelineNode();
    ClipCueMarkerTimeline* own = getCueMarkerTimeline();
    CueMarkerTimelineNode* ownNode = own != nullptr ? own->createNode<CueMarkerTimelineNode>() : nullptr;
    // The cue markers of the clip content above this lane, as they stand.
    CueMarkerTimelineNode* clipNode = nullptr;
    // Climbs to the nearest clip content and stops there, even if that content has no cue markers.
    // A lane outside any clip content keeps null.
    for (modrix::core::ModelObject* o = getParent(); o != nullptr; o = o->getParent()) {
        if (auto* content = dynamic_cast<ClipContentTimeline*>(o)) {
            if (auto* markers = dynamic_cast<CueMarkerTimeline*>(content->getCueMarkerTimeline())) {
                // The content's `instantiateNode` makes its cue marker node first, and the lanes'
                // nodes follow in the content node's `build`. The order matters, because the lane
                // takes the pointer as it is at this moment.
                clipNode = static_cast<CueMarkerTimelineNode*>(markers->getNode());
            }
            break;
        }
    }
    // Borrowed as well. A later change of the atom's node has to reach the lane node by message.
    EngineObjectNode* atomNode = getValueAtom() != nullptr ? getValueAtom()->getNode() : nullptr;
    return new ClipAutomationTimelineNode(this, events, atomNode, clipNode, ownNode, getFreeRun());
}

// ---------------------------------------------------------------- clip content

ClipCueMarkerTimelineNode* ClipContentTimeline::makeCueMarkerNode()
{
    // The cast gives null both for missing markers and for markers of another class, and the
    // content node accepts null.
    auto* markers = dynamic_cast<ClipCueMarkerTimeline*>(getCueMarkerTimeline());
    return markers != nullptr ? markers->createNode<ClipCueMarkerTimelineNode>() : nullptr;
}

void NoteClipContentTimeline::setEnginePlaybackEvents(const std::vector<unsigned char>& value)
{
    // Stored first, because `buildPlaybackEvents` decodes the stored bytes and not `value`. In the
    // other order the node would be sent the previous events.
    NoteClipContentTimelineBase::setEnginePlaybackEvents(value);
    // The list is the node's once sent; none is decoded for a node that is
    // not there to take it (a dropped record frees nothing it points to; the
    // node made later decodes the stored bytes).
    if (reactions::canReach(*this)) {
        auto* arguments = new engine::ArgumentsToNode();
        // The message carries a bare pointer. On arrival the node deletes its old list and keeps
        // this one, so nothing here may touch the list afterwards.
        arguments->addPointer(buildPlaybackEvents());
        sendMessageToNode(PLAYBACK_EVENTS_MESSAGE, arguments);
    }
}

// Decodes a fresh list on each call and leaves it to the caller, who must pass it on to a node,
// either in a constructor or by message.
PlaybackEventList* NoteClipContentTimeline::buildPlaybackEvents() const
{
    auto* list = new PlaybackEventList();
    const std::vector<unsigned char>& bytes = getEnginePlaybackEvents();
    // The search for references starts at this timeline and goes up through its parents. If none
    // of them owns a resolver, audio notes are kept but their handles are 0.
    decodePlaybackEvents(bytes.data(), bytes.size(), findPlaybackReferences(this), *list);
    return list;
}

EngineSharedMemoryHelperNode* NoteClipContentTimeline::makeHelperNode()
{
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    return helper != nullptr ? helper->createNode<EngineSharedMemoryHelperNode>() : nullptr;
}

EngineObjectNode* AudioNoteClipContentTimeline::instantiateNode()
{
    // As with the cue markers, the part nodes are made one by one before the constructor call,
    // which fixes their order.
    ClipCueMarkerTimelineNode* markers = makeCueMarkerNode();
    EngineSharedMemoryHelperNode* helper = makeHelperNode();
    // The model keeps the fade time in beats and the node in beat time, so it is converted here.
    // The node's later fade messages are read as beat time already.
    return new AudioNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(), getTimeSignature(),
                                                buildPlaybackEvents(), helper, beatsToBeatTime(getLoopFadeTime()));
}

EngineObjectNode* InstrumentNoteClipContentTimeline::instantiateNode()
{
    ClipCueMarkerTimelineNode* markers = makeCueMarkerNode();
    EngineSharedMemoryHelperNode* helper = makeHelperNode();
    // Same parts as for an audio note clip, without the fade time.
    return new InstrumentNoteClipContentTimelineNode(this, markers, getShuffle(), getAccent(), getTimeSignature(),
                                                     buildPlaybackEvents(), helper);
}

EngineObjectNode* TrackTimeline::instantiateNode()
{
    // Nothing else to pass: the node's `build` makes the child for the clip timeline.
    return new TrackTimelineNode(this);
}

} // namespace tmo::core
