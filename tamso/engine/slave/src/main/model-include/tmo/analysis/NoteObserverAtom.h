#pragma once

// NoteObserverAtom: a readout atom whose node is a NoteObserverAtomNode.

#include "tmo/core/NoteObserverAtomBase.h"

namespace tmo::core {

class NoteObserverAtom : public NoteObserverAtomBase {
public:
    NoteObserverAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
