#pragma once

// EngineAudioFileManager: the project's audio file manager. The engine adds its node (EngineAudioFileManagerNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/EngineAudioFileManagerBase.h"

namespace tmo::core {

class EngineAudioFileManager : public EngineAudioFileManagerBase {
public:
    EngineAudioFileManager() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
