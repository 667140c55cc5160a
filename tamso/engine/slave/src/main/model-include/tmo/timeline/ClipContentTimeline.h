#pragma once

// ClipContentTimeline: a clip's content: its cue markers, three lists of
// automation lanes (absolute, additive, multiplicative: the node's children
// of kinds 1, 2 and 3) and the groove and time-signature values. The lists
// and values reach the node through the schema's reactions; a list clear is
// queued also for an empty list, so that no lane's node is deleted while the
// content's node still lists it. Object-manager thread, inside events.

#include "tmo/core/ClipContentTimelineBase.h"

namespace tmo::core {

class ClipCueMarkerTimelineNode;

class ClipContentTimeline : public ClipContentTimelineBase {
public:
    ClipContentTimeline() { setClassTraits(0); }

protected:
    // For `instantiateNode`: the cue markers' node, made on demand.
    ClipCueMarkerTimelineNode* makeCueMarkerNode();
};

} // namespace tmo::core
