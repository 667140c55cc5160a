#include "tmo/routing/SourceSelector.h"

#include "tmo/routing/SourceSelectorNode.h"

namespace tmo::core {

EngineObjectNode* SourceSelector::instantiateNode()
{
    return new SourceSelectorNode(this);
}

} // namespace tmo::core
