#pragma once

// ChannelAudioDestination: a plain audio destination (its node sums the routed sources).
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/ChannelAudioDestinationBase.h"

namespace tmo::core {

class ChannelAudioDestination : public ChannelAudioDestinationBase {
public:
    ChannelAudioDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
