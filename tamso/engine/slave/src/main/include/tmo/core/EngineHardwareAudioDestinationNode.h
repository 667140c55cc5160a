#pragma once

// EngineHardwareAudioDestinationNode: a group of device output channels the
// project plays to (root child kind 1). While enabled, the root writes its
// buffer to the device channels it names, mixing in the cue bus when it is
// cue-capable. Audio thread, except construction.

#include <cstdint>
#include <vector>

#include "tmo/core/AudioDestinationNode.h"

namespace tmo::core {

class EngineHardwareAudioDestinationNode : public AudioDestinationNode {
public:
    // `channels` is 1, 2, 4 or 8.
    explicit EngineHardwareAudioDestinationNode(EngineObject* destination, uint32_t channels = 2)
        : AudioDestinationNode(destination, channels)
    {
    }

    bool enabled = false;
    bool cueCapable = false;
    // Device output channel of each buffer channel; out-of-range ones are skipped.
    std::vector<int32_t> channelIndices;
};

} // namespace tmo::core
