/*
 * Makes a SendAudioSourceNode and refreshes its settings node before it is returned.
 */
#include "tmo/core/SendAudioSource.h"

#include "tmo/core/SendAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* SendAudioSource::instantiateNode()
{
    auto* node = new SendAudioSourceNode(this);
    node->refreshSettingsNode();
    return node;
}

} // namespace tmo::core
