#pragma once

// TriggerLedAtom: a readout atom whose node is a TriggerLedAtomNode.

#include "tmo/core/TriggerLedAtomBase.h"

namespace tmo::core {

class TriggerLedAtom : public TriggerLedAtomBase {
public:
    TriggerLedAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
