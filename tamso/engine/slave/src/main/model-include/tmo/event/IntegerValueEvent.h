#pragma once

// IntegerValueEvent: an automation point with an int32 value (message 4 on
// every set, from the schema's reactions; publishing sends nothing to the
// node). Object-manager thread.

#include "tmo/core/IntegerValueEventBase.h"

namespace tmo::core {

class IntegerValueEvent : public IntegerValueEventBase {
public:
    IntegerValueEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
