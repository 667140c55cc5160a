#pragma once

// TrackTimelineNode: the node of a track's timeline. Its one child kind
// (0) holds the node of the timeline's clip lane; the track node hands that
// lane to its lane and clip sequencers.
//
// Made on the "Object Manager" thread; read on the audio thread.

#include "tmo/core/TimelineNode.h"

namespace tmo::core {

class TrackTimelineNode : public TimelineNode {
public:
    explicit TrackTimelineNode(EngineObject* timeline) : TimelineNode(timeline) {}

    uint32_t getChildKindCount() const override { return 1; }
    // The first lane, or none while the timeline has none.
    EngineObjectNode* getFirstLane() const noexcept { return getChild(0, 0); }
};

} // namespace tmo::core
