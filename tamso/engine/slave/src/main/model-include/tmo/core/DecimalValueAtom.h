#pragma once

// DecimalValueAtom: a parameter with a decimal value. The engine adds its
// node (DecimalValueAtomNode), which starts at the atom's value. Object-manager
// thread.

#include "tmo/core/DecimalValueAtomBase.h"

namespace tmo::core {

class DecimalValueAtom : public DecimalValueAtomBase {
public:
    DecimalValueAtom() { setClassTraits(4); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
