#pragma once

// TrackTimeline: a track's clips (its clip timeline, the node's one child)
// and its arrangement automation lanes, which are not mirrored into nodes.
// Object-manager thread.

#include "tmo/core/TrackTimelineBase.h"

namespace tmo::core {

class TrackTimeline : public TrackTimelineBase {
public:
    TrackTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
