#pragma once

// AutomationTimeline: an automation lane: the automated value atom, the
// lane's automation event timeline and whether it is enabled. Its node takes
// the event timeline's node when it is made, and a later change of
// "automation_event_timeline" does not reach the node. So the lane keeps the
// event timeline its node was made with (and with it that timeline's node)
// alive until the lane goes: the audio side keeps playing the old curve and
// never uses a node deleted under it. Object-manager thread.

#include "base/core/SmartPtr.h"
#include "tmo/core/AutomationTimelineBase.h"

namespace tmo::core {

class AutomationEventTimelineNode;

class AutomationTimeline : public AutomationTimelineBase {
public:
    // Out of line: the held timeline's class is complete only there.
    AutomationTimeline();
    ~AutomationTimeline() override;

protected:
    // For `instantiateNode`: the event timeline's node (made on demand; null
    // without one), its timeline kept as the node's.
    AutomationEventTimelineNode* makeEventTimelineNode();

private:
    base::core::SmartPtr<AutomationEventTimeline> mNodeEventTimeline;
};

} // namespace tmo::core
