#pragma once

// AbsoluteHardwareControlMappings: the parameter mappings of an absolute control. The engine adds its node (AbsoluteHardwareControlMappingsNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/AbsoluteHardwareControlMappingsBase.h"

namespace tmo::core {

class AbsoluteHardwareControlMappings : public AbsoluteHardwareControlMappingsBase {
public:
    AbsoluteHardwareControlMappings() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
