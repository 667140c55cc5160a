#pragma once

// MatrixSlot: one clip-launcher slot of a track, holding at most one clip.
// Its node (MatrixSlotNode) holds the clip's node; the schema's reaction to
// "clip" posts the new clip's node (message 0). Object-manager thread.

#include "tmo/core/MatrixSlotBase.h"

namespace tmo::core {

class MatrixSlot : public MatrixSlotBase {
public:
    MatrixSlot() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
