#pragma once

// MonitoringAudioDestination: the cue or preview bus. The engine adds its node (MonitoringAudioDestinationNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MonitoringAudioDestinationBase.h"

namespace tmo::core {

class MonitoringAudioDestination : public MonitoringAudioDestinationBase {
public:
    MonitoringAudioDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
