#pragma once

// AbsoluteHardwareControlToBoolParameterMapping: an absolute control's mapping onto one switch. The engine adds its node (AbsoluteHardwareControlToBoolParameterMappingNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/AbsoluteHardwareControlToBoolParameterMappingBase.h"

namespace tmo::core {

class AbsoluteHardwareControlToBoolParameterMapping : public AbsoluteHardwareControlToBoolParameterMappingBase {
public:
    AbsoluteHardwareControlToBoolParameterMapping() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
