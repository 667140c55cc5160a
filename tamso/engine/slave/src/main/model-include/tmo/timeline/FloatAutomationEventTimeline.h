#pragma once

// FloatAutomationEventTimeline: the points of a float (and tempo) automation lane; its node
// is a FloatAutomationEventTimelineNode. Object-manager thread.

#include "tmo/core/FloatAutomationEventTimelineBase.h"

namespace tmo::core {

class FloatAutomationEventTimeline : public FloatAutomationEventTimelineBase {
public:
    FloatAutomationEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
