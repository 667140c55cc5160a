/*
 * Makes the analysis node from the buffer settings and the node of the analysis helper.
 */
#include "tmo/core/CyclicBufferAnalysisComponent.h"

#include "tmo/core/CyclicBufferAnalysisComponentNode.h"
#include "tmo/core/CyclicBufferType.h"
#include "tmo/core/EngineAnalysisHelper.h"
#include "tmo/core/EngineAnalysisHelperNode.h"

namespace tmo::core {

EngineObjectNode* CyclicBufferAnalysisComponent::instantiateNode()
{
    // Stays null when the model has no helper, or when the helper's node is not an
    // EngineSharedMemoryHelperNode.
    EngineSharedMemoryHelperNode* helper = nullptr;
    if (EngineAnalysisHelper* object = getEngineAnalysisHelper()) {
        helper = dynamic_cast<EngineSharedMemoryHelperNode*>(object->createNode<EngineObjectNode>());
    }
    // Without a buffer type object the type number falls back to 1.
    return new CyclicBufferAnalysisComponentNode(this, helper, getBufferSize(),
                                                 getBufferType() != nullptr ? getBufferType()->getNumber() : 1);
}

} // namespace tmo::core
