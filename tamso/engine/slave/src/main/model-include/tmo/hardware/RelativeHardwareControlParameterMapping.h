#pragma once

// RelativeHardwareControlParameterMapping: a relative control's mapping onto one parameter. The engine adds its node (RelativeHardwareControlParameterMappingNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/RelativeHardwareControlParameterMappingBase.h"

namespace tmo::core {

class RelativeHardwareControlParameterMapping : public RelativeHardwareControlParameterMappingBase {
public:
    RelativeHardwareControlParameterMapping() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
