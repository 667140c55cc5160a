/*
 * Makes a new EngineHardwareAudioSourceNode for each call, handing it the model object.
 */
#include "tmo/core/EngineHardwareAudioSource.h"

#include "tmo/core/EngineHardwareAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* EngineHardwareAudioSource::instantiateNode()
{
    return new EngineHardwareAudioSourceNode(this);
}

} // namespace tmo::core
