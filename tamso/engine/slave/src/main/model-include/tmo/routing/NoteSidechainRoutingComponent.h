#pragma once

// NoteSidechainRoutingComponent: a device's note sidechain, taken from the source its selector picks.
// Its node (NoteSourceRoutingComponentNode) is made on first demand on the "Object Manager" thread.

#include "tmo/core/NoteSidechainRoutingComponentBase.h"

namespace tmo::core {

class NoteSidechainRoutingComponent : public NoteSidechainRoutingComponentBase {
public:
    NoteSidechainRoutingComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
