#pragma once

// SendModule: a send of a mixer; its node (SendModuleNode) takes the channel's
// signal, scales, mutes and delays it and hands it to its send source. Made
// on first demand on the "Object Manager" thread.

#include "tmo/core/SendModuleBase.h"

namespace tmo::core {

class SendModule : public SendModuleBase {
public:
    SendModule() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
