/*
 * Makes the hardware destination's node, sized by the same channelCountOf helper as other audio
 * destinations, then lists its model sources.
 */
#include "tmo/core/EngineHardwareAudioDestination.h"

#include "tmo/core/EngineHardwareAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* EngineHardwareAudioDestination::instantiateNode()
{
    auto* node = new EngineHardwareAudioDestinationNode(this, AudioDestinationNode::channelCountOf(this));
    node->listModelSources();
    return node;
}

} // namespace tmo::core
