#pragma once

// AudioOutRoutingComponent: a device's audio output, offered to routing through a send source.
// Its node (AudioOutDestinationRoutingComponentNode) is made on first demand on the "Object Manager" thread.

#include "tmo/core/AudioOutRoutingComponentBase.h"

namespace tmo::core {

class AudioOutRoutingComponent : public AudioOutRoutingComponentBase {
public:
    AudioOutRoutingComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
