#pragma once

// AbsoluteHardwareControlParameterMapping: an absolute control's mapping onto one parameter. The engine adds its node (AbsoluteHardwareControlParameterMappingNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/AbsoluteHardwareControlParameterMappingBase.h"

namespace tmo::core {

class AbsoluteHardwareControlParameterMapping : public AbsoluteHardwareControlParameterMappingBase {
public:
    AbsoluteHardwareControlParameterMapping() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Message 2 (bool): whether the mapping has caught its parameter; published.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
