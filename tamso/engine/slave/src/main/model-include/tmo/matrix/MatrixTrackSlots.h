#pragma once

// MatrixTrackSlots: a track's column of launcher slots, top first. Its node
// (MatrixTrackSlotsNode) starts with the nodes of its slots; the schema's
// reactions mirror later edits of "slots" as child edits of kind 0.
// Object-manager thread.

#include "tmo/core/MatrixTrackSlotsBase.h"

namespace tmo::core {

class MatrixTrackSlots : public MatrixTrackSlotsBase {
public:
    MatrixTrackSlots() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
