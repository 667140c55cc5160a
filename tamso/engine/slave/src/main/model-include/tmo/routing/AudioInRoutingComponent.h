#pragma once

// AudioInRoutingComponent: a device's audio input, taken from the source its selector picks.
// Its node (AudioInputSourceRoutingComponentNode) is made on first demand on the "Object Manager" thread.

#include "tmo/core/AudioInRoutingComponentBase.h"

namespace tmo::core {

class AudioInRoutingComponent : public AudioInRoutingComponentBase {
public:
    AudioInRoutingComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
