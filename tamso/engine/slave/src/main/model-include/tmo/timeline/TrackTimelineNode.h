#pragma once

// TrackTimelineNode: the node of a track's timeline. Its one child (kind 0,
// index 0) is the node of the track's clip timeline, added when the node is
// built; the track node hands that lane to its lane and clip sequencers.

#include "tmo/timeline/TimelineNode.h"

namespace tmo::core {

class TrackTimelineNode : public TimelineNode {
public:
    static constexpr uint32_t CLIP_TIMELINE_KIND = 0;

    using TimelineNode::TimelineNode;

    uint32_t getChildKindCount() const override { return 1; }
    // Model thread, once.
    void build() override;
    // The first lane, or none while the timeline has none.
    EngineObjectNode* getFirstLane() const noexcept { return getChild(CLIP_TIMELINE_KIND, 0); }
};

} // namespace tmo::core
