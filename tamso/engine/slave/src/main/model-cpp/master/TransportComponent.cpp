/*
 * Creates the engine node for the transport component, passing on its beat time precision and
 * connection mask.
 */
#include "tmo/master/TransportComponent.h"

#include "tmo/master/TransportComponentNode.h"

namespace tmo::common_atoms {

core::EngineObjectNode* TransportComponent::instantiateNode()
{
    return new TransportComponentNode(this, getUseDoublePrecisionBeattime(), getOutputConnectionMask());
}

} // namespace tmo::common_atoms
