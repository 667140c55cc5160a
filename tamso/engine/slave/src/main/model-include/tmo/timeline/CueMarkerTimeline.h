#pragma once

// CueMarkerTimeline: the cue markers of the arrangement or of a clip, with
// their loop region ("is_loop_enabled" is message 1, the schema's reaction).
// Object-manager thread.

#include "tmo/core/CueMarkerTimelineBase.h"

namespace tmo::core {

class LoopRegionEventNode;

class CueMarkerTimeline : public CueMarkerTimelineBase {
public:
    CueMarkerTimeline() { setClassTraits(0); }

protected:
    // The loop region's node, made on demand; null without a loop region.
    LoopRegionEventNode* makeLoopRegionNode();
};

} // namespace tmo::core
