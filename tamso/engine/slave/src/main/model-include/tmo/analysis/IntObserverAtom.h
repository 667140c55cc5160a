#pragma once

// IntObserverAtom: a readout atom whose node is a IntObserverAtomNode.

#include "tmo/core/IntObserverAtomBase.h"

namespace tmo::core {

class IntObserverAtom : public IntObserverAtomBase {
public:
    IntObserverAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
