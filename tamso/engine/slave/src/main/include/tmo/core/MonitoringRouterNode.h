#pragma once

// MonitoringRouterNode: routes the monitored inputs of the project. The root
// gives it the project's total processing delay when it builds it and runs its
// record once per chunk; it routes nothing yet. Built on the "Object Manager"
// thread, run on the audio thread.

#include <cstdint>

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class MonitoringRouterNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Frames, below twice the sample rate.
    int32_t totalProcessingDelay = 0;
};

} // namespace tmo::core
