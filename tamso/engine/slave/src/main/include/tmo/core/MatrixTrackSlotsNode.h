#pragma once

// MatrixTrackSlotsNode: the node of a track's launcher slots (the track's
// column of the clip launcher). The track node holds it as its parent and
// runs it; the track sequencer asks it for the clips to launch.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class MatrixTrackSlotsNode : public ComponentNode {
public:
    explicit MatrixTrackSlotsNode(EngineObject* slots) : ComponentNode(slots) {}
};

} // namespace tmo::core
