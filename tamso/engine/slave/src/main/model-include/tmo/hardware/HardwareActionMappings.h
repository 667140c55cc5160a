#pragma once

// HardwareActionMappings: the actions of a button's press or release. The engine adds its node (HardwareActionMappingsNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/HardwareActionMappingsBase.h"

namespace tmo::core {

class HardwareActionMappings : public HardwareActionMappingsBase {
public:
    HardwareActionMappings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
