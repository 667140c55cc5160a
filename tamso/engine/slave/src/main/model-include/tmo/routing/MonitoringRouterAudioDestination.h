#pragma once

// MonitoringRouterAudioDestination: the monitoring router's input, a plain audio destination.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/MonitoringRouterAudioDestinationBase.h"

namespace tmo::core {

class MonitoringRouterAudioDestination : public MonitoringRouterAudioDestinationBase {
public:
    MonitoringRouterAudioDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
