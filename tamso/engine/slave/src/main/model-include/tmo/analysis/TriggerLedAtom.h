#pragma once

// TriggerLedAtom: a readout atom whose node is a TriggerLedAtomNode.

#include "tmo/core/TriggerLedAtomBase.h"

namespace tmo::core {

class TriggerLedAtom : public TriggerLedAtomBase {
public:
    TriggerLedAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
