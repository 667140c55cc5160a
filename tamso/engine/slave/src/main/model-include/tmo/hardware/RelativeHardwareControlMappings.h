#pragma once

// RelativeHardwareControlMappings: the parameter mappings of a relative control. The engine adds its node (RelativeHardwareControlMappingsNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/RelativeHardwareControlMappingsBase.h"

namespace tmo::core {

class RelativeHardwareControlMappings : public RelativeHardwareControlMappingsBase {
public:
    RelativeHardwareControlMappings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
