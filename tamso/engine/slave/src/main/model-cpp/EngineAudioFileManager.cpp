/*
 * Makes a new EngineAudioFileManagerNode for each call, handing it the model object.
 */
#include "tmo/core/EngineAudioFileManager.h"

#include "tmo/core/EngineAudioFileManagerNode.h"

namespace tmo::core {

EngineObjectNode* EngineAudioFileManager::instantiateNode()
{
    return new EngineAudioFileManagerNode(this);
}

} // namespace tmo::core
