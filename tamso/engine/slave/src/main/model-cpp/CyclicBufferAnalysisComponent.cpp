#include "tmo/core/CyclicBufferAnalysisComponent.h"

#include "tmo/core/CyclicBufferAnalysisComponentNode.h"
#include "tmo/core/EngineAnalysisHelper.h"
#include "tmo/core/EngineAnalysisHelperNode.h"

namespace tmo::core {

EngineObjectNode* CyclicBufferAnalysisComponent::instantiateNode()
{
    EngineSharedMemoryHelperNode* helper = nullptr;
    if (EngineAnalysisHelper* object = getEngineAnalysisHelper()) {
        helper = dynamic_cast<EngineSharedMemoryHelperNode*>(object->createNode<EngineObjectNode>());
    }
    return new CyclicBufferAnalysisComponentNode(this, helper);
}

} // namespace tmo::core
