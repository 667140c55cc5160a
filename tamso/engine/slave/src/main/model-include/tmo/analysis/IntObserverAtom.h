#pragma once

// IntObserverAtom: a readout atom whose node is a IntObserverAtomNode.

#include "tmo/core/IntObserverAtomBase.h"

namespace tmo::core {

class IntObserverAtom : public IntObserverAtomBase {
public:
    IntObserverAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
