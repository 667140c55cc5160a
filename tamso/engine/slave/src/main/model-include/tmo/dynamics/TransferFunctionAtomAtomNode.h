#pragma once

// TransferFunctionAtomAtomNode: the atom node of the gain-computer family. It
// owns the node of the atom's readout helper, through which its processors
// write the incoming level range (two floats: minimum, maximum) for the user
// interface. Without a helper the node has none and nothing is written.
//
// Built and destroyed on the model thread; its processors read the helper
// node on the audio thread.

#include "tmo/component/AtomNode.h"

namespace tmo::core {
class EngineSharedMemoryHelperNode;
}

namespace tmo::common_atoms {

class TransferFunctionAtomAtomNode final : public core::AtomNode {
public:
    // Model thread. Takes the node of `helper` (may be null) as its own and
    // becomes its parent, forwarding under id 0. Throws BadAllocation.
    TransferFunctionAtomAtomNode(core::Atom* atom, core::EngineObject* helper);
    ~TransferFunctionAtomAtomNode() override;

    core::EngineSharedMemoryHelperNode* getHelper() const noexcept { return helper; }

private:
    core::EngineSharedMemoryHelperNode* helper = nullptr;
};

} // namespace tmo::common_atoms
