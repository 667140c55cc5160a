#include "tmo/routing/EngineHardwareAudioSource.h"

#include "tmo/routing/EngineHardwareAudioSourceNode.h"

namespace tmo::core {

EngineObjectNode* EngineHardwareAudioSource::instantiateNode()
{
    return new EngineHardwareAudioSourceNode(this);
}

} // namespace tmo::core
