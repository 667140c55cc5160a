/*
 * Makes the engine node for a selectable audio source; the caller receives the new node.
 */
#include "tmo/routing/SelectableAudioSource.h"

#include "tmo/routing/SelectableAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* SelectableAudioSource::instantiateNode()
{
    return new SelectableAudioSourceNode(this);
}

} // namespace tmo::core
