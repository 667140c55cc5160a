#pragma once

// BoolValueEvent: an automation point with a bool value (message 4 on every
// set, from the schema's reactions; publishing sends nothing to the node).
// Object-manager thread.

#include "tmo/core/BoolValueEventBase.h"

namespace tmo::core {

class BoolValueEvent : public BoolValueEventBase {
public:
    BoolValueEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
