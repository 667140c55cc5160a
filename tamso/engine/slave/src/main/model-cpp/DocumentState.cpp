/*
 * Makes the document state's node and links it to the node of the shared onset timelines; without
 * timelines the link is not set here.
 */
#include "tmo/core/DocumentState.h"

#include "tmo/core/DocumentStateNode.h"
#include "tmo/core/SharedOnsetTimelines.h"

namespace tmo::core {

EngineObjectNode* DocumentState::instantiateNode()
{
    auto* node = new DocumentStateNode(this);
    if (SharedOnsetTimelines* timelines = getSharedOnsetTimelines()) {
        node->onsetTimelinesNode = timelines->createNode<EngineObjectNode>();
    }
    return node;
}

} // namespace tmo::core
