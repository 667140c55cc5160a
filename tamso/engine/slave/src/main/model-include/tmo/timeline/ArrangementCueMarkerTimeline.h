#pragma once

// ArrangementCueMarkerTimeline: the arrangement's markers and loop; its node
// is a CueMarkerTimelineNode. Object-manager thread.

#include "tmo/core/ArrangementCueMarkerTimelineBase.h"

namespace tmo::core {

class ArrangementCueMarkerTimeline : public ArrangementCueMarkerTimelineBase {
public:
    ArrangementCueMarkerTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
