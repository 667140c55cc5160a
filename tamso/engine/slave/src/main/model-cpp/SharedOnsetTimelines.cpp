/*
 * Makes the SharedOnsetTimelinesNode that DocumentState links to its own node.
 */
#include "tmo/core/SharedOnsetTimelines.h"

#include "tmo/core/SharedOnsetTimelinesNode.h"

namespace tmo::core {

EngineObjectNode* SharedOnsetTimelines::instantiateNode()
{
    return new SharedOnsetTimelinesNode(this);
}

} // namespace tmo::core
