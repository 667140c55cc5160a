#pragma once

// TransferFunctionAtom: the base of the gain computers. Its node owns the
// node of the atom's readout helper ("engine_analysis_helper"), which is
// optional: without one the node has no helper and nothing is written.
// Model thread.

#include "tmo/common_atoms/TransferFunctionAtomBase.h"

namespace tmo::common_atoms {

class TransferFunctionAtom : public TransferFunctionAtomBase {
public:
    TransferFunctionAtom() { setClassTraits(4); }

    // A TransferFunctionAtomAtomNode, for an atom that builds processors.
    core::EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::common_atoms
