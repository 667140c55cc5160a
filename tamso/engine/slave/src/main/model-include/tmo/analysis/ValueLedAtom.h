#pragma once

// ValueLedAtom: a readout atom whose node is a ValueLedAtomNode (also the
// node of its subclass, the gain-change meter).

#include "tmo/core/ValueLedAtomBase.h"

namespace tmo::core {

class ValueLedAtom : public ValueLedAtomBase {
public:
    ValueLedAtom() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
    bool nodeTakesVoiceInports() const override { return true; }
};

} // namespace tmo::core
