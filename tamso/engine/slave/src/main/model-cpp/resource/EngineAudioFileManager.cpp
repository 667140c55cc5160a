#include "tmo/resource/EngineAudioFileManager.h"

#include "tmo/resource/EngineAudioFileManagerNode.h"

namespace tmo::core {

EngineObjectNode* EngineAudioFileManager::instantiateNode()
{
    return new EngineAudioFileManagerNode(this);
}

} // namespace tmo::core
