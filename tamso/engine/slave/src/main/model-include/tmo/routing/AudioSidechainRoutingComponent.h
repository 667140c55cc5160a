#pragma once

// AudioSidechainRoutingComponent: a device's audio sidechain, taken from the source its selector picks.
// Its node (SidechainAudioSourceRoutingComponentNode) is made on first demand on the "Object Manager" thread.

#include "tmo/core/AudioSidechainRoutingComponentBase.h"

namespace tmo::core {

class AudioSidechainRoutingComponent : public AudioSidechainRoutingComponentBase {
public:
    AudioSidechainRoutingComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
