#pragma once

// TimeSignatureTimeline: the time-signature changes; its node is a
// TimeSignatureTimelineNode. Object-manager thread.

#include "tmo/core/TimeSignatureTimelineBase.h"

namespace tmo::core {

class TimeSignatureTimeline : public TimeSignatureTimelineBase {
public:
    TimeSignatureTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
