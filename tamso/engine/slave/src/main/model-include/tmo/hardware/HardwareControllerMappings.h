#pragma once

// HardwareControllerMappings: the mappings of one hardware controller. The engine adds its node (HardwareControllerMappingsNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/HardwareControllerMappingsBase.h"

namespace tmo::core {

class HardwareControllerMappings : public HardwareControllerMappingsBase {
public:
    HardwareControllerMappings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
