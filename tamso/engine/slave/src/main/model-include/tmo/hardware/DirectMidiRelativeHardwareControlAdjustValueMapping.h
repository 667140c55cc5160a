#pragma once

// DirectMidiRelativeHardwareControlAdjustValueMapping: a matching message moves its relative control by the fixed "adjustment".

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControlAdjustValueMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControlAdjustValueMapping : public DirectMidiRelativeHardwareControlAdjustValueMappingBase {
public:
    DirectMidiRelativeHardwareControlAdjustValueMapping() { setClassTraits(0); }

protected:
    void handle(int64_t time) override;
};

} // namespace tmo::engine_configuration
