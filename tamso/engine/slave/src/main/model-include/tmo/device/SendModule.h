#pragma once

// SendModule: a send of a mixer; its node (SendModuleNode) takes the channel's
// signal, scales, mutes and delays it and hands it to its send source. Made
// on first demand on the "Object Manager" thread. Its alignment delay reaches
// the node as message 1 with the delay line made for it.

#include "tmo/core/SendModuleBase.h"

namespace tmo::core {

class SendModule : public SendModuleBase {
public:
    SendModule() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Stores the value and posts it with its delay line (DelayLineHandover.h).
    void setOutputAlignmentCompensationDelay(int32_t value) override;
};

} // namespace tmo::core
