#pragma once

// EventTimeline: the base of every timeline that holds an ordered list of
// events. The list is mirrored into its node's children of kind 0 (the event
// nodes in list order) by the schema's reactions: insert adds the event's
// node (made on demand) after the list change, remove and clear edit before
// it (a clear also for an empty list). Without the timeline's node or a
// current node manager only the list changes; the node, once made, builds
// its children from the list. A set of "engine_shared_memory_helper" sends
// message 0 with the helper's node. Object-manager thread, inside events.

#include "tmo/core/EventTimelineBase.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;

class EventTimeline : public EventTimelineBase {
public:
    EventTimeline() { setClassTraits(0); }

protected:
    // For `instantiateNode`: the helper's node, made on demand; null without
    // a helper.
    EngineSharedMemoryHelperNode* makeHelperNode();
};

} // namespace tmo::core
