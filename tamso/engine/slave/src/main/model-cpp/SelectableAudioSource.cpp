/*
 * Makes a new SelectableAudioSourceNode for each call, handing it the model object.
 */
#include "tmo/core/SelectableAudioSource.h"

#include "tmo/core/SelectableAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* SelectableAudioSource::instantiateNode()
{
    return new SelectableAudioSourceNode(this);
}

} // namespace tmo::core
