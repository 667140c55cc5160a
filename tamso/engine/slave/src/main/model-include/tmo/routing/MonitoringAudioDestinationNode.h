#pragma once

// MonitoringAudioDestinationNode: the project's cue bus or preview bus, a
// stereo destination that sums what is routed to it (AudioDestinationNode).
// The root mixes it into the cue-capable device outputs while it has
// sources. Audio thread, except construction.

#include <cstdint>

#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

class MonitoringAudioDestinationNode : public AudioDestinationNode {
public:
    explicit MonitoringAudioDestinationNode(EngineObject* destination) : AudioDestinationNode(destination, 2) {}

    bool hasSources() const noexcept { return sourceCount > 0 || !sources.empty(); }

    // Feeds the bus has besides its listed sources (the root's own).
    int32_t sourceCount = 0;
};

} // namespace tmo::core
