#pragma once

// IntegerAutomationEventTimeline: the points of a integer automation lane; its node
// is a IntegerAutomationEventTimelineNode. Object-manager thread.

#include "tmo/core/IntegerAutomationEventTimelineBase.h"

namespace tmo::core {

class IntegerAutomationEventTimeline : public IntegerAutomationEventTimelineBase {
public:
    IntegerAutomationEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
