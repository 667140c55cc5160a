#pragma once

// EventTimelineNode: the node of a timeline that holds events. Its children
// of kind 0 are the nodes of the timeline's events in the model's order,
// added when the node is built and afterwards by the model's edits. It owns
// the node of the timeline's shared-memory helper, taken when it is made;
// message 0 (a node reference, null for none) replaces it (the replaced
// helper's node goes with its own object).
//
// Listeners: up to four sequencers playing the timeline enter themselves in
// its listener slots (audio thread) and hear of every event added or
// removed, of events invalidated, of an event's changed times or value (the
// event node tells its timeline) and of the timeline's detaching, after
// which the slots are empty. A fifth listener finds no slot and hears
// nothing.
//
// The classes below differ only in class, apart from what each states:
// the sequencers tell the kinds of timeline apart by them.

#include <cstdint>

#include "tmo/event/EventNode.h"
#include "tmo/timeline/TimelineNode.h"
#include "tmo/timestretch/OnsetList.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;
class EventTimelineListener;
class LoopRegionEventNode;

class EventTimelineNode : public TimelineNode, public EventOwnerNode {
public:
    static constexpr uint32_t EVENTS_KIND = 0;
    static constexpr uint32_t SHARED_MEMORY_HELPER_MESSAGE = 0;

    // Model thread. Takes ownership of `helperNode` (may be null).
    EventTimelineNode(EngineObject* timeline, EngineSharedMemoryHelperNode* helperNode)
        : TimelineNode(timeline), sharedMemoryHelperNode(helperNode)
    {
    }
    ~EventTimelineNode() override;

    uint32_t getChildKindCount() const override { return 1; }
    // Model thread, once: adds the node of every event (made on demand) in
    // list order.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Audio thread: listeners are told `timelineDetached` and dropped.
    void onDetach() override;
    void invalidateEvents() override;

    // Audio thread. Enters `listener` in the first empty slot; false when all
    // four are taken.
    bool addListener(EventTimelineListener* listener) noexcept;
    // Empties the slot holding `listener`, if any.
    void removeListener(EventTimelineListener* listener) noexcept;
    // Audio thread, from an event node of this timeline.
    void notifyEventChanged(EventNode* event, bool valueChanged) override;
    // Audio thread. The play position the user interface shows, in beats
    // (-1: stopped), into the helper's record; nothing without one.
    void publishPlayPosition(float beats) noexcept;

    // The event at `index` of kind 0 (every child of an event timeline is an
    // event node).
    std::size_t getEventCount() const noexcept { return getChildren(EVENTS_KIND).size(); }
    EventNode* getEvent(std::size_t index) const noexcept
    {
        return static_cast<EventNode*>(getChildren(EVENTS_KIND).at(index));
    }

    static constexpr int LISTENER_SLOTS = 4;
    EngineSharedMemoryHelperNode* sharedMemoryHelperNode;
    EventTimelineListener* listeners[LISTENER_SLOTS] = {};

protected:
    void onChildAdded(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void onChildRemoved(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
};

class ValueEventTimelineNode : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

class AutomationEventTimelineNode : public ValueEventTimelineNode {
public:
    using ValueEventTimelineNode::ValueEventTimelineNode;
};

// Float automation also serves tempo automation.
class FloatAutomationEventTimelineNode : public AutomationEventTimelineNode {
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

class IntegerAutomationEventTimelineNode : public AutomationEventTimelineNode {
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

class EnumAutomationEventTimelineNode : public AutomationEventTimelineNode {
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

class BoolAutomationEventTimelineNode : public AutomationEventTimelineNode {
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

class TimeSignatureTimelineNode : public AutomationEventTimelineNode {
public:
    using AutomationEventTimelineNode::AutomationEventTimelineNode;
};

// The node of a note clip event timeline (a track's clips on the arrangement).
class ClipEventTimelineNode : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

// Keeps the timeline's lookup id as it was when the node was made. The
// stretch engines of the clips that name it read its onsets.
class OnsetEventTimelineNode : public EventTimelineNode, public OnsetList {
public:
    OnsetEventTimelineNode(EngineObject* timeline, EngineSharedMemoryHelperNode* helperNode, uint32_t lookupId)
        : EventTimelineNode(timeline, helperNode), engineLookupId(lookupId)
    {
    }

    std::size_t getOnsetCount() const noexcept override { return getEventCount(); }
    int64_t getOnsetTime(std::size_t index) const noexcept override { return getEvent(index)->time; }

    uint32_t engineLookupId;
};

// Owns its loop region's node. Message 1 (bool): loop enabled.
class CueMarkerTimelineNode : public EventTimelineNode {
public:
    static constexpr uint32_t LOOP_ENABLED_MESSAGE = 1;

    CueMarkerTimelineNode(EngineObject* timeline, EngineSharedMemoryHelperNode* helperNode,
                          LoopRegionEventNode* loopRegion, bool loopEnabled)
        : EventTimelineNode(timeline, helperNode), loopRegionNode(loopRegion), isLoopEnabled(loopEnabled)
    {
    }
    ~CueMarkerTimelineNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    LoopRegionEventNode* loopRegionNode;
    bool isLoopEnabled;
};

// A clip's cue markers: also owns the nodes of its start and stop markers.
class ClipCueMarkerTimelineNode : public CueMarkerTimelineNode {
public:
    ClipCueMarkerTimelineNode(EngineObject* timeline, EngineSharedMemoryHelperNode* helperNode,
                              LoopRegionEventNode* loopRegion, bool loopEnabled, EventNode* start, EventNode* stop)
        : CueMarkerTimelineNode(timeline, helperNode, loopRegion, loopEnabled), startMarkerNode(start),
          stopMarkerNode(stop)
    {
    }
    ~ClipCueMarkerTimelineNode() override;

    EventNode* startMarkerNode;
    EventNode* stopMarkerNode;
};

} // namespace tmo::core
