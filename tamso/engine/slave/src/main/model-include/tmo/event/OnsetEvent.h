#pragma once

// OnsetEvent: an onset found by audio analysis; its node carries the time
// only ("intensity" is stored). Object-manager thread.

#include "tmo/core/OnsetEventBase.h"

namespace tmo::core {

class OnsetEvent : public OnsetEventBase {
public:
    OnsetEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
