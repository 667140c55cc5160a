#pragma once

// NoteLedAtom: a readout atom whose node is a NoteLedAtomNode.

#include "tmo/core/NoteLedAtomBase.h"

namespace tmo::core {

class NoteLedAtom : public NoteLedAtomBase {
public:
    NoteLedAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
