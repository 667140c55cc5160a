#pragma once

// The IFFT atom's model class and node (FftAtom.h has the pair's story).
//
// "Object Manager" thread.

#include <cstdint>

#include "tmo/common_atoms/IfftAtomBase.h"
#include "tmo/component/AtomNode.h"
#include "tmo/math/FftAtom.h"

namespace tmo::common_atoms {

class IfftAtom : public IfftAtomBase {
public:
    IfftAtom() { setClassTraits(4); }
    core::EngineObjectNode* instantiateNode() override;

    const UnusableOrderReport unusableOrder;
};

class IfftAtomNode : public core::AtomNode {
public:
    explicit IfftAtomNode(core::EngineObject* atom, std::int32_t order) : AtomNode(atom), order(order) {}
    uint32_t getInputPortType(uint32_t index) const override { return kSpectrumEventPortType; }

    const std::int32_t order;
};

} // namespace tmo::common_atoms
