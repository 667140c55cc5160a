#include "tmo/core/PortObserver.h"

#include "tmo/core/PortObserverNode.h"

namespace tmo::core {

EngineObjectNode* PortObserver::instantiateNode()
{
    return new PortObserverNode(this);
}

} // namespace tmo::core
