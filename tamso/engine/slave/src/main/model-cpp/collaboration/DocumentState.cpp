/*
 * Creates the document state's node and, when there are shared onset timelines, gives it their
 * node, which it then owns.
 */
#include "tmo/collaboration/DocumentState.h"

#include "tmo/collaboration/DocumentStateNode.h"
#include "tmo/sampling/SharedOnsetTimelines.h"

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
