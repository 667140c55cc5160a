#pragma once

// NoteLatchComponent: the note latch of a note source; its node
// (NoteLatchComponentNode) is made on first demand on the "Object Manager"
// thread.

#include "tmo/core/NoteLatchComponentBase.h"

namespace tmo::core {

class NoteLatchComponent : public NoteLatchComponentBase {
public:
    NoteLatchComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
