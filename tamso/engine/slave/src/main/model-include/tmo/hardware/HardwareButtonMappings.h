#pragma once

// HardwareButtonMappings: what a button of a hardware controller does. The engine adds its node (HardwareButtonMappingsNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/HardwareButtonMappingsBase.h"

namespace tmo::core {

class HardwareButtonMappings : public HardwareButtonMappingsBase {
public:
    HardwareButtonMappings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
