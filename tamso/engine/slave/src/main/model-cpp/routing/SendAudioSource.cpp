/*
 * Makes the node for a send source and fills its mute list from the model before handing it out.
 */
#include "tmo/routing/SendAudioSource.h"

#include "tmo/routing/SendAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* SendAudioSource::instantiateNode()
{
    auto* node = new SendAudioSourceNode(this);
    node->refreshSettingsNode();
    return node;
}

} // namespace tmo::core
