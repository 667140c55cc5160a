#pragma once

// Transport: the project's transport; its node moves the play position. The engine adds its node (TransportNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/TransportBase.h"

namespace tmo::core {

class Transport : public TransportBase {
public:
    Transport() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
