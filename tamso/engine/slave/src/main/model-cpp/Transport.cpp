#include "tmo/core/Transport.h"

#include "tmo/core/TransportNode.h"

namespace tmo::core {

EngineObjectNode* Transport::instantiateNode()
{
    return new TransportNode(this);
}

} // namespace tmo::core
