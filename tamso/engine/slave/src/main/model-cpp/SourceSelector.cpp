/*
 * Makes a new SourceSelectorNode for each call, handing it the model object.
 */
#include "tmo/core/SourceSelector.h"

#include "tmo/core/SourceSelectorNode.h"

namespace tmo::core {

EngineObjectNode* SourceSelector::instantiateNode()
{
    return new SourceSelectorNode(this);
}

} // namespace tmo::core
