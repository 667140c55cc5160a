/*
 * Creates the node for a transport component, giving it the beat-time precision and output mask
 * set then.
 */
#include "tmo/common_atoms/TransportComponent.h"

#include "tmo/common_atoms/TransportComponentNode.h"

namespace tmo::common_atoms {

core::EngineObjectNode* TransportComponent::instantiateNode()
{
    return new TransportComponentNode(this, getUseDoublePrecisionBeattime(), getOutputConnectionMask());
}

} // namespace tmo::common_atoms
