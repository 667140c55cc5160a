#pragma once

// SendAudioSource: audio pushed in by a send, the monitoring router or a device
// output; its node (SendAudioSourceNode) falls silent while a listed mixer is muted.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/SendAudioSourceBase.h"

namespace tmo::core {

class SendAudioSource : public SendAudioSourceBase {
public:
    SendAudioSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
