#pragma once

// PermanentAutomationLane: a track's automation lane of one parameter. Its
// node (AutomationLaneNode) plays the lane's arrangement automation onto the
// parameter; the generated setter of "arrangement_track_automation_timeline"
// posts the node's message 0, `setValueAtom` its message 1 with the chain
// made here for the parameter's node (see AutomationLaneNode).
// Object-manager thread.

#include "tmo/core/PermanentAutomationLaneBase.h"

namespace tmo::core {

class PermanentAutomationLane : public PermanentAutomationLaneBase {
public:
    PermanentAutomationLane() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    void setValueAtom(ValueAtom* target) override;
};

} // namespace tmo::core
