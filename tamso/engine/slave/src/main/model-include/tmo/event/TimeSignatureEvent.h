#pragma once

// TimeSignatureEvent: a change of time signature. Its messages are the
// schema's reactions: "time" 0 and then 5 (32.32 fixed point), "value" (the
// packed signature) 4, "measure" 6, "ticks" 7; the other transient members
// are stored only. Object-manager thread.

#include "tmo/core/TimeSignatureEventBase.h"

namespace tmo::core {

class TimeSignatureEvent : public TimeSignatureEventBase {
public:
    TimeSignatureEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
