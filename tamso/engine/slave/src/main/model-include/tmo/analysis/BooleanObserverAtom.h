#pragma once

// BooleanObserverAtom: a readout atom whose node is a BooleanObserverAtomNode.

#include "tmo/core/BooleanObserverAtomBase.h"

namespace tmo::core {

class BooleanObserverAtom : public BooleanObserverAtomBase {
public:
    BooleanObserverAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
