#pragma once

// OnscreenKeyboardSource: notes from the on-screen keyboard. The engine adds its node (OnscreenKeyboardSourceNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/OnscreenKeyboardSourceBase.h"

namespace tmo::core {

class OnscreenKeyboardSource : public OnscreenKeyboardSourceBase {
public:
    OnscreenKeyboardSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
