#pragma once

// NoteLedAtom: a readout atom whose node is a NoteLedAtomNode.

#include "tmo/core/NoteLedAtomBase.h"

namespace tmo::core {

class NoteLedAtom : public NoteLedAtomBase {
public:
    NoteLedAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
