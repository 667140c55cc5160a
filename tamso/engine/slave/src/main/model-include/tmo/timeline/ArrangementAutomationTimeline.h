#pragma once

// ArrangementAutomationTimeline: a track's automation lane on the
// arrangement. A set of "value_atom" sends nothing. Object-manager thread.

#include "tmo/core/ArrangementAutomationTimelineBase.h"

namespace tmo::core {

class ArrangementAutomationTimeline : public ArrangementAutomationTimelineBase {
public:
    ArrangementAutomationTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
