/*
 * Creates the node that pairs this atom with its analysis helper, or returns null if the atom has
 * no processor creator.
 */
#include "tmo/dynamics/TransferFunctionAtom.h"

#include "tmo/dynamics/TransferFunctionAtomAtomNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"

namespace tmo::common_atoms {

core::EngineObjectNode* TransferFunctionAtom::instantiateNode()
{
    if (getProcessorCreator() == nullptr) {
        return nullptr;
    }
    return new TransferFunctionAtomAtomNode(this, getEngineAnalysisHelper());
}

} // namespace tmo::common_atoms
