/*
 * Makes a new AbletonLinkComponentNode for each call, handing it the model object.
 */
#include "tmo/core/AbletonLinkComponent.h"

#include "tmo/core/AbletonLinkComponentNode.h"

namespace tmo::core {

EngineObjectNode* AbletonLinkComponent::instantiateNode()
{
    return new AbletonLinkComponentNode(this);
}

} // namespace tmo::core
