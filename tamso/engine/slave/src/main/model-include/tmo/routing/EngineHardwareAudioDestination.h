#pragma once

// EngineHardwareAudioDestination: device output channels the project plays to. The engine adds its node (EngineHardwareAudioDestinationNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/EngineHardwareAudioDestinationBase.h"

namespace tmo::core {

class EngineHardwareAudioDestination : public EngineHardwareAudioDestinationBase {
public:
    EngineHardwareAudioDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
