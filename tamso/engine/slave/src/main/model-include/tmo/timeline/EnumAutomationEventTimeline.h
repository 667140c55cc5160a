#pragma once

// EnumAutomationEventTimeline: the points of a enum automation lane; its node
// is a EnumAutomationEventTimelineNode. Object-manager thread.

#include "tmo/core/EnumAutomationEventTimelineBase.h"

namespace tmo::core {

class EnumAutomationEventTimeline : public EnumAutomationEventTimelineBase {
public:
    EnumAutomationEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
