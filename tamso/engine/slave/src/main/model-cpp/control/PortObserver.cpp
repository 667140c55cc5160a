/*
 * Gives a port observer object a plain PortObserverNode as its node.
 */
#include "tmo/control/PortObserver.h"

#include "tmo/control/PortObserverNode.h"

namespace tmo::core {

EngineObjectNode* PortObserver::instantiateNode()
{
    return new PortObserverNode(this);
}

} // namespace tmo::core
