#include "tmo/dynamics/TransferFunctionAtomAtomNode.h"

#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/component/Atom.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::common_atoms {

namespace {

// Forwarded helper messages reach this node under id 0.
constexpr uint32_t HELPER_FORWARD_ID = 0;

} // namespace

TransferFunctionAtomAtomNode::TransferFunctionAtomAtomNode(core::Atom* atom, core::EngineObject* helperObject)
    : AtomNode(atom)
{
    if (helperObject == nullptr) {
        return;
    }
    helper = dynamic_cast<core::EngineSharedMemoryHelperNode*>(helperObject->createNode<core::EngineObjectNode>());
    if (helper == nullptr) {
        return;
    }
    // This node is the helper node's one owner.
    helperObject->lendNode(helper);
    helper->setParent(this);
    helper->forwardingId = HELPER_FORWARD_ID;
}

TransferFunctionAtomAtomNode::~TransferFunctionAtomAtomNode()
{
    core::destroyHeldPart(helper);
}

} // namespace tmo::common_atoms
