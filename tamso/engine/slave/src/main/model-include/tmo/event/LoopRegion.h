#pragma once

// LoopRegion: the loop of a cue-marker timeline. Its own reaction to
// "duration" follows the enduring event's, so every set reaches the node
// twice with the same value. Object-manager thread.

#include "tmo/core/LoopRegionBase.h"

namespace tmo::core {

class LoopRegion : public LoopRegionBase {
public:
    LoopRegion() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
