#pragma once

// HardwareActionMapping: an action a button runs on its target. The engine adds its node (HardwareActionMappingNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/HardwareActionMappingBase.h"

namespace tmo::core {

class HardwareActionMapping : public HardwareActionMappingBase {
public:
    HardwareActionMapping() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
