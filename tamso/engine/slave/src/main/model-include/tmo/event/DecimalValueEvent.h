#pragma once

// DecimalValueEvent: an automation point with a double value and the
// curvature of the segment after it (messages 4 and 6, from the schema's
// reactions). Tempo events are decimal events under their own class; both
// make a DecimalValueEventNode. Object-manager thread.

#include "tmo/core/DecimalValueEventBase.h"

namespace tmo::core {

class DecimalValueEvent : public DecimalValueEventBase {
public:
    DecimalValueEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
