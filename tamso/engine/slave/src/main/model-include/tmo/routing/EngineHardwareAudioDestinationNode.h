#pragma once

// EngineHardwareAudioDestinationNode: a group of device output channels the
// project plays to (the document node's child kind 1). It sums what is
// routed to it (AudioDestinationNode); while it has a routing (`enabled`),
// the document node runs it after the tracks and writes buffer channel i to
// device output channelIndices[i] (channels the device lacks are skipped,
// channels several destinations share are summed), mixing in the cue and
// preview buses when it is flagged for them (`cueCapable`).
//
// Built on the "Object Manager" thread (the routing is read from the model
// then, at most 8 entries); message 3 sets the cue-and-preview flag on the
// audio thread; messages 0-2 edit the sources.

#include <cstdint>
#include <vector>

#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

class EngineHardwareAudioDestinationNode : public AudioDestinationNode {
public:
    static constexpr uint32_t CUE_AND_PREVIEW_MESSAGE = 3;
    static constexpr uint32_t MAX_ROUTING = 8;

    // `channels` is 0, 1, 2, 4 or 8; the model's when made by its object.
    explicit EngineHardwareAudioDestinationNode(EngineObject* destination, uint32_t channels = 2)
        : AudioDestinationNode(destination, channels)
    {
        channelIndices.reserve(MAX_ROUTING);
    }

    // The sources, then the routing and the cue-and-preview flag of the model.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Has a routing (and a buffer to route).
    bool enabled = false;
    // Receives the cue and preview buses.
    bool cueCapable = false;
    // Device output channel of each buffer channel; out-of-range ones are skipped.
    std::vector<int32_t> channelIndices;
};

} // namespace tmo::core
