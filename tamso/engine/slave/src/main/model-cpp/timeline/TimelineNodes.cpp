/*
 * Keeps the engine-side node tree of timelines: children grouped by kind, listeners told of each
 * change, and values updated by messages. A node's `build` fills its child lists quietly through
 * `adoptChild`, while later edits go through `addChildNode`, `removeChildNode` and
 * `clearChildNodes`, which also call the change hooks. `processMessage` overrides handle their own
 * message and pass the others to their base class. Ownership differs from pointer to pointer: some
 * parts are deleted with their node, others are only borrowed, and automation lanes share the duty
 * with queued deletions.
 */
#include "engine/core/Arguments.h"
#include "tmo/core/AbsoluteClipAutomationTimeline.h"
#include "tmo/core/AdditiveClipAutomationTimeline.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/ClipContentTimeline.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipAutomationTimeline.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimeline.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/timeline/EventTimelineListener.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/core/MultiplicativeClipAutomationTimeline.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/core/TemporalEvent.h"
#include "tmo/timeline/TimelineNode.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/timeline/TrackTimelineNode.h"

namespace tmo::core {

namespace {

// Guards each read of argument 0, so a message without arguments changes nothing.
bool hasValue(const engine::Arguments* arguments) noexcept
{
    return arguments != nullptr && arguments->count > 0;
}

// Lets `getChildren` return a valid reference even for a kind the node does not have.
const OwnedNodeChildContainerBase emptyChildren;

} // namespace

// ---------------------------------------------------------------- TimelineNode

void TimelineNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind >= getChildKindCount() || child == nullptr) {
        return;
    }
    OwnedNodeChildContainerBase& list = childLists[kind];
    // An index past the end means append: with three children, index 7 becomes 3. The hook is
    // given this corrected index, not the one passed in.
    const std::size_t at = index < list.size() ? index : list.size();
    list.insert(child, at);
    child->setParent(this);
    onChildAdded(kind, child, at);
}

void TimelineNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind >= getChildKindCount() || child == nullptr) {
        return;
    }
    // The index is only a hint. If another child sits there, the list is searched: removing C from
    // A, B, C with index 1 finds B first and then settles on 2.
    OwnedNodeChildContainerBase& list = childLists[kind];
    std::size_t at = index;
    if (at >= list.size() || list.at(at) != child) {
        for (at = 0; at < list.size() && list.at(at) != child; ++at) {
        }
        if (at == list.size()) {
            return;  // not a child of this node: nothing to detach
        }
    }
    child->setParent(nullptr);
    // The hook runs while the child is still in the list at `at`. The list entry goes last.
    onChildRemoved(kind, child, at);
    list.remove(child, at);
}

void TimelineNode::clearChildNodes(uint32_t kind)
{
    if (kind >= getChildKindCount()) {
        return;
    }
    OwnedNodeChildContainerBase& list = childLists[kind];
    // Goes from the last child to the first, so the reported indices stay right for a listener
    // that removes its own entries one by one: three children are reported as 2, 1, 0. The test
    // before the decrement also makes an empty list end at once.
    for (std::size_t i = list.size(); i-- > 0;) {
        EngineObjectNode* child = list.at(i);
        child->setParent(nullptr);
        onChildRemoved(kind, child, i);
    }
    list.clear();
}

const NodeChildContainerBase& TimelineNode::getChildren(uint32_t kind) const noexcept
{
    return kind < getChildKindCount() ? childLists[kind] : emptyChildren;
}

// Appends without calling `onChildAdded`, unlike `addChildNode`. The `build` methods use it to set
// up the initial children, and a null child is ignored.
void TimelineNode::adoptChild(uint32_t kind, EngineObjectNode* child)
{
    if (kind < getChildKindCount() && child != nullptr) {
        childLists[kind].insert(child, childLists[kind].size());
        child->setParent(this);
    }
}

// ----------------------------------------------------------- EventTimelineNode

EventTimelineNode::~EventTimelineNode()
{
    // The node owns its helper node. Deleting null does nothing, so a timeline without a helper
    // needs no check.
    delete sharedMemoryHelperNode;
}

void EventTimelineNode::build()
{
    auto* timeline = static_cast<EventTimeline*>(getEngineObject());
    if (timeline == nullptr) {
        return;
    }
    // The nodes are appended in the order of the events, and null events are passed over.
    for (uint64_t i = 0; i < timeline->getEventsCount(); ++i) {
        if (TemporalEvent* event = timeline->getEventsAt(i)) {
            adoptChild(EVENTS_KIND, event->createNode<EventNode>());
        }
    }
}

void EventTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // The replaced helper's node is deleted with its own object.
    if (messageId == SHARED_MEMORY_HELPER_MESSAGE && hasValue(arguments)) {
        sharedMemoryHelperNode = static_cast<EngineSharedMemoryHelperNode*>(arguments->getPointer(0));
    }
}

void EventTimelineNode::onDetach()
{
    // Iterates by reference because the slot itself has to be emptied.
    for (EventTimelineListener*& listener : listeners) {
        if (listener != nullptr) {
            EventTimelineListener* told = listener;
            // The slot is cleared before the call, so a listener that calls `removeListener` from
            // `timelineDetached` finds nothing left to remove.
            listener = nullptr;
            told->timelineDetached();
        }
    }
}

void EventTimelineNode::invalidateEvents()
{
    for (EventTimelineListener* listener : listeners) {
        if (listener != nullptr) {
            listener->eventsInvalidated();
        }
    }
}

// Takes the first free slot and returns false when all are taken, in which case the listener will
// hear nothing. Duplicates are not checked: a listener added twice fills two slots and is told
// twice.
bool EventTimelineNode::addListener(EventTimelineListener* listener) noexcept
{
    for (EventTimelineListener*& slot : listeners) {
        if (slot == nullptr) {
            slot = listener;
            return true;
        }
    }
    return false;
}

// Empties the first matching slot only, so a listener added twice must be removed twice. The gap
// stays, which is why the notifying loops test for null.
void EventTimelineNode::removeListener(EventTimelineListener* listener) noexcept
{
    for (EventTimelineListener*& slot : listeners) {
        if (slot == listener) {
            slot = nullptr;
            return;
        }
    }
}

void EventTimelineNode::notifyEventChanged(EventNode* event, bool valueChanged)
{
    for (EventTimelineListener* listener : listeners) {
        if (listener != nullptr) {
            listener->eventChanged(event, valueChanged);
        }
    }
}

namespace {

// The play-position cell a timeline's helper shares with the user interface.
void writePlayPosition(EngineSharedMemoryHelperNode* helper, float beats) noexcept
{
    // A timeline without a helper has no cell to write, so its position is silently not published.
    if (helper != nullptr) {
        SharedMemoryRecordWriter writer(helper->record, sizeof(float));
        writer.store(0, beats);
    }
}

} // namespace

void EventTimelineNode::publishPlayPosition(float beats) noexcept
{
    writePlayPosition(sharedMemoryHelperNode, beats);
}

void EventTimelineNode::onChildAdded(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    // Both hooks treat the child as an EventNode whatever its kind, so nothing else may be put
    // into the lists of this node or of a class that inherits these hooks. The index is narrowed
    // to 32 bits for the listeners.
    for (EventTimelineListener* listener : listeners) {
        if (listener != nullptr) {
            listener->eventAdded(int32_t(index), static_cast<EventNode*>(child));
        }
    }
}

void EventTimelineNode::onChildRemoved(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    for (EventTimelineListener* listener : listeners) {
        if (listener != nullptr) {
            listener->eventRemoved(int32_t(index), static_cast<EventNode*>(child));
        }
    }
}

CueMarkerTimelineNode::~CueMarkerTimelineNode()
{
    // The loop region node belongs to this node, in addition to the helper that the base
    // destructor deletes.
    delete loopRegionNode;
}

void CueMarkerTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Without a value the message falls through to the base class, which has no use for it either,
    // so the flag stays as it was.
    if (messageId == LOOP_ENABLED_MESSAGE && hasValue(arguments)) {
        isLoopEnabled = arguments->getBool(0);
        return;
    }
    EventTimelineNode::processMessage(messageId, arguments);
}

ClipCueMarkerTimelineNode::~ClipCueMarkerTimelineNode()
{
    // Both are null when the clip has no such marker, and deleting null does nothing.
    delete startMarkerNode;
    delete stopMarkerNode;
}

// ----------------------------------------------------- ClipContentTimelineNode

ClipContentTimelineNode::ClipContentTimelineNode(EngineObject* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                                                 bool shuffle, double accent, int32_t timeSignature)
    : TimelineNode(timeline), cueMarkerTimelineNode(cueMarkers), shuffle(shuffle), accent(accent),
      timeSignature(timeSignature)
{
}

ClipContentTimelineNode::~ClipContentTimelineNode()
{
    // Owned here, though automation lanes below may keep a borrowed pointer to the same cue marker
    // node.
    delete cueMarkerTimelineNode;
}

void ClipContentTimelineNode::build()
{
    auto* timeline = static_cast<ClipContentTimeline*>(getEngineObject());
    if (timeline == nullptr) {
        return;
    }
    // Each sort of automation lane gets a child list of its own, in the order of the model. The
    // static type asked for is the common node base, because the list needs no more than that.
    for (uint64_t i = 0; i < timeline->getAbsoluteAutomationTimelinesCount(); ++i) {
        adoptChild(ABSOLUTE_KIND, timeline->getAbsoluteAutomationTimelinesAt(i)->createNode<EngineObjectNode>());
    }
    for (uint64_t i = 0; i < timeline->getAdditiveAutomationTimelinesCount(); ++i) {
        adoptChild(ADDITIVE_KIND, timeline->getAdditiveAutomationTimelinesAt(i)->createNode<EngineObjectNode>());
    }
    for (uint64_t i = 0; i < timeline->getMultiplicativeAutomationTimelinesCount(); ++i) {
        adoptChild(MULTIPLICATIVE_KIND,
                   timeline->getMultiplicativeAutomationTimelinesAt(i)->createNode<EngineObjectNode>());
    }
}

void ClipContentTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // All messages handled here carry their value in argument 0, so one check covers every case.
    if (!hasValue(arguments)) {
        return;
    }
    switch (messageId) {
    case SHUFFLE_MESSAGE:
        shuffle = arguments->getBool(0);
        break;
    case ACCENT_MESSAGE:
        accent = arguments->getDouble(0);
        break;
    case TIME_SIGNATURE_MESSAGE:
        timeSignature = arguments->getInt(0);
        // What was derived from the old time signature is dropped together with it. Leaving the
        // valid flag on would let the old results pass for the new signature.
        timeSignatureDerivedPosition = 0;
        timeSignatureDerivedCount = 0;
        timeSignatureDerivedValid = false;
        break;
    default:
        break;
    }
}

NoteClipContentTimelineNode::NoteClipContentTimelineNode(EngineObject* timeline, ClipCueMarkerTimelineNode* cueMarkers,
                                                         bool shuffle, double accent, int32_t timeSignature,
                                                         PlaybackEventList* events,
                                                         EngineSharedMemoryHelperNode* helperNode)
    : ClipContentTimelineNode(timeline, cueMarkers, shuffle, accent, timeSignature), playbackEvents(events),
      sharedMemoryHelperNode(helperNode)
{
}

void NoteClipContentTimelineNode::publishPlayPosition(float beats) noexcept
{
    writePlayPosition(sharedMemoryHelperNode, beats);
}

NoteClipContentTimelineNode::~NoteClipContentTimelineNode()
{
    // The node owns the event list, whether it came through the constructor or by a later message.
    delete playbackEvents;
    delete sharedMemoryHelperNode;
}

void NoteClipContentTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == PLAYBACK_EVENTS_MESSAGE && hasValue(arguments)) {
        auto* list = static_cast<PlaybackEventList*>(arguments->getPointer(0));
        // The message hands ownership of the list to this node. The comparison matters when the
        // same list arrives again: deleting it first would leave the node holding freed memory.
        if (list != playbackEvents) {
            delete playbackEvents;
            playbackEvents = list;
        }
        // Counted even when the pointer did not change, so comparing versions shows an update that
        // comparing pointers would miss.
        ++playbackEventsVersion;
        return;
    }
    ClipContentTimelineNode::processMessage(messageId, arguments);
}

void AudioNoteClipContentTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Messages climb the class chain: what is not the fade time goes to the note clip node, and
    // from there to the clip content node.
    if (messageId == LOOP_FADE_TIME_MESSAGE && hasValue(arguments)) {
        loopFadeTime = arguments->getBeatTime(0);
        return;
    }
    NoteClipContentTimelineNode::processMessage(messageId, arguments);
}

// ------------------------------------------------------------ automation lanes

namespace {

// Every sequencer reading the lane's events follows `markers` from now on.
void tellCueMarkers(AutomationEventTimelineNode* events, CueMarkerTimelineNode* markers) noexcept
{
    // The lane may have no event timeline node, or may already have forgotten it through
    // `forgetPart`.
    if (events == nullptr) {
        return;
    }
    for (EventTimelineListener* listener : events->listeners) {
        if (listener != nullptr) {
            listener->setCueMarkerTimeline(markers);
        }
    }
}

// A lane node's own parts: held so that a part's deletion applied first makes
// the lane forget it (`forgetPart`), and deleted with the lane unless that
// deletion is still queued (then the node manager's).
void holdOwnPart(EngineObjectNode* part, EngineObjectNode* lane) noexcept
{
    // The first holder stays: a part that already has one is not taken over.
    if (part != nullptr && part->partHolder == nullptr) {
        part->partHolder = lane;
    }
}

void deleteOwnPart(EngineObjectNode* part, EngineObjectNode* lane) noexcept
{
    if (part == nullptr) {
        return;
    }
    // Cleared before anything else happens to the part, so a deletion still in the queue will not
    // find a holder that is itself being destroyed. A part held by someone else keeps its holder.
    if (part->partHolder == lane) {
        part->partHolder = nullptr;
    }
    // With its deletion queued, the part will be deleted from there, and destroying it here as
    // well would free it twice.
    if (!part->isDeletionQueued()) {
        destroyHeldPart(part);
    }
}

} // namespace

ClipAutomationTimelineNode::ClipAutomationTimelineNode(EngineObject* lane, AutomationEventTimelineNode* eventTimeline,
                                                       EngineObjectNode* valueAtom,
                                                       CueMarkerTimelineNode* clipCueMarkers,
                                                       CueMarkerTimelineNode* ownCueMarkers, bool freeRun)
    : TimelineNode(lane), automationEventTimelineNode(eventTimeline), valueAtomNode(valueAtom),
      cueMarkerTimelineNodes{clipCueMarkers, ownCueMarkers}, freeRun(freeRun)
{
    // Only the lane's own event timeline and own cue markers (slot 1) are held. The clip's cue
    // markers (slot 0) and the value atom node are borrowed from elsewhere in the tree.
    holdOwnPart(automationEventTimelineNode, this);
    holdOwnPart(cueMarkerTimelineNodes[1], this);
}

ClipAutomationTimelineNode::~ClipAutomationTimelineNode()
{
    // After `forgetPart` these pointers are null, and `deleteOwnPart` then does nothing.
    deleteOwnPart(automationEventTimelineNode, this);
    deleteOwnPart(cueMarkerTimelineNodes[1], this);
}

// Audio thread, while the part's deletion record is applied.
void ClipAutomationTimelineNode::forgetPart(EngineObjectNode* part)
{
    // Only the pointer is dropped. The part's deletion is already under way, so deleting it here
    // would be a second one.
    if (part == automationEventTimelineNode) {
        automationEventTimelineNode = nullptr;
    }
    if (part == cueMarkerTimelineNodes[1]) {
        cueMarkerTimelineNodes[1] = nullptr;
        // The listeners of a free-running lane may be following the markers that are going away,
        // so they are told to follow none. Otherwise they would keep a pointer to a deleted node.
        if (freeRun) {
            tellCueMarkers(automationEventTimelineNode, nullptr);
        }
    }
}

void ClipAutomationTimelineNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (!hasValue(arguments)) {
        return;
    }
    if (messageId == FREE_RUN_MESSAGE) {
        // Set before `getCueMarkerTimelineNode` is called, so that the markers passed to the
        // listeners can match the new mode.
        freeRun = arguments->getBool(0);
        tellCueMarkers(automationEventTimelineNode, getCueMarkerTimelineNode());
    } else if (messageId == VALUE_ATOM_MESSAGE) {
        // Borrowed: the lane neither holds the atom's node nor deletes it, so replacing the
        // pointer frees nothing.
        valueAtomNode = static_cast<EngineObjectNode*>(arguments->getPointer(0));
    }
}

ArrangementAutomationTimelineNode::ArrangementAutomationTimelineNode(EngineObject* lane,
                                                                     AutomationEventTimelineNode* eventTimeline)
    : TimelineNode(lane), automationEventTimelineNode(eventTimeline)
{
    // This lane has one own part, under the same arrangement as a clip lane: forgotten if its
    // deletion is applied first, otherwise deleted by the destructor.
    holdOwnPart(automationEventTimelineNode, this);
}

ArrangementAutomationTimelineNode::~ArrangementAutomationTimelineNode()
{
    deleteOwnPart(automationEventTimelineNode, this);
}

// Audio thread, while the part's deletion record is applied.
void ArrangementAutomationTimelineNode::forgetPart(EngineObjectNode* part)
{
    if (part == automationEventTimelineNode) {
        automationEventTimelineNode = nullptr;
    }
}

// ----------------------------------------------------------- TrackTimelineNode

void TrackTimelineNode::build()
{
    auto* timeline = static_cast<TrackTimeline*>(getEngineObject());
    // At most one child is made here, and a track without a clip timeline starts with an empty
    // list.
    if (timeline != nullptr && timeline->getClipTimeline() != nullptr) {
        adoptChild(CLIP_TIMELINE_KIND, timeline->getClipTimeline()->createNode<EngineObjectNode>());
    }
}

} // namespace tmo::core
