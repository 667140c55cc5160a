#pragma once

// SelectableNoteSource: notes of a track or device offered to routing; every tap class of this
// family shares its node (SelectableNoteSourceNode), which the owner points at its outport.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/SelectableNoteSourceBase.h"

namespace tmo::core {

class SelectableNoteSource : public SelectableNoteSourceBase {
public:
    SelectableNoteSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
