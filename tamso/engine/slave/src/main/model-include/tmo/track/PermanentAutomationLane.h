#pragma once

// PermanentAutomationLane: a track's automation lane of one parameter. Its
// node (AutomationLaneNode) plays the lane's arrangement automation onto the
// parameter; the generated setters of "value_atom" and
// "arrangement_track_automation_timeline" post the node's messages 1 and 0.
// Object-manager thread.

#include "tmo/core/PermanentAutomationLaneBase.h"

namespace tmo::core {

class PermanentAutomationLane : public PermanentAutomationLaneBase {
public:
    PermanentAutomationLane() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
