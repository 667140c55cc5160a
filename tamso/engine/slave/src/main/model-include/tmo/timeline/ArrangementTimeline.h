#pragma once

// ArrangementTimeline: the arrangement of a track group. It has no node, and
// it answers false to the owner chain, so every engine object below it
// answers false as well. Object-manager thread.

#include "tmo/core/ArrangementTimelineBase.h"

namespace tmo::core {

class ArrangementTimeline : public ArrangementTimelineBase {
public:
    ArrangementTimeline() { setClassTraits(0); }

    bool askOwnerChain() override { return false; }
};

} // namespace tmo::core
