#pragma once

// PreviewTrackGroupNode: the node of a file preview's track group, built and
// run as any track-group node; the preview player holds it.

#include "tmo/track/TrackGroupNode.h"

namespace tmo::core {

class PreviewTrackGroupNode : public TrackGroupNode {
public:
    using TrackGroupNode::TrackGroupNode;
};

} // namespace tmo::core
