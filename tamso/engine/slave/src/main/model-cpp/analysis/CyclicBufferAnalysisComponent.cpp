/*
 * Builds the node that writes a cyclic buffer, handing it a helper node made from the analysis
 * helper, if there is one of the shared memory kind.
 */
#include "tmo/analysis/CyclicBufferAnalysisComponent.h"

#include "tmo/analysis/CyclicBufferAnalysisComponentNode.h"
#include "tmo/core/CyclicBufferType.h"
#include "tmo/analysis/EngineAnalysisHelper.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"

namespace tmo::core {

EngineObjectNode* CyclicBufferAnalysisComponent::instantiateNode()
{
    EngineSharedMemoryHelperNode* helper = nullptr;
    if (EngineAnalysisHelper* object = getEngineAnalysisHelper()) {
        helper = dynamic_cast<EngineSharedMemoryHelperNode*>(object->createNode<EngineObjectNode>());
    }
    // Without a buffer type, 1 is passed, which the node takes as shortType.
    return new CyclicBufferAnalysisComponentNode(this, helper, getBufferSize(),
                                                 getBufferType() != nullptr ? getBufferType()->getNumber() : 1);
}

} // namespace tmo::core
