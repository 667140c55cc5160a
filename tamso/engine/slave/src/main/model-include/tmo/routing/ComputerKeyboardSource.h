#pragma once

// ComputerKeyboardSource: notes from the computer keyboard. The engine adds its node (ComputerKeyboardSourceNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/ComputerKeyboardSourceBase.h"

namespace tmo::core {

class ComputerKeyboardSource : public ComputerKeyboardSourceBase {
public:
    ComputerKeyboardSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
