#pragma once

// EngineHardwareAudioSource: a hardware audio input. The engine adds its node (EngineHardwareAudioSourceNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/EngineHardwareAudioSourceBase.h"

namespace tmo::core {

class EngineHardwareAudioSource : public EngineHardwareAudioSourceBase {
public:
    EngineHardwareAudioSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
