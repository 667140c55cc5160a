#pragma once

// ClipAutomationTimeline: an automation lane inside a clip (absolute,
// additive or multiplicative). "free_run" (message 0) and "value_atom"
// (message 1, the atom's present node) are the schema's reactions. Its node
// is made with the event timeline's and its own cue markers' nodes (made on
// demand), the present node of the cue markers of the clip content above it
// and of the value atom, and "free_run". Object-manager thread.

#include "tmo/core/ClipAutomationTimelineBase.h"

namespace tmo::core {

class ClipAutomationTimeline : public ClipAutomationTimelineBase {
public:
    ClipAutomationTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
