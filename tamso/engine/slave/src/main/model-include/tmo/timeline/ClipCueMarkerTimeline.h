#pragma once

// ClipCueMarkerTimeline: a clip's markers, loop, start and stop markers; its
// node holds the nodes of all three. Object-manager thread.

#include "tmo/core/ClipCueMarkerTimelineBase.h"

namespace tmo::core {

class ClipCueMarkerTimeline : public ClipCueMarkerTimelineBase {
public:
    ClipCueMarkerTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
