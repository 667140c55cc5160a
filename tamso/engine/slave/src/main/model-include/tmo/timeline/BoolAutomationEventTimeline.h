#pragma once

// BoolAutomationEventTimeline: the points of a bool automation lane; its node
// is a BoolAutomationEventTimelineNode. Object-manager thread.

#include "tmo/core/BoolAutomationEventTimelineBase.h"

namespace tmo::core {

class BoolAutomationEventTimeline : public BoolAutomationEventTimelineBase {
public:
    BoolAutomationEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
