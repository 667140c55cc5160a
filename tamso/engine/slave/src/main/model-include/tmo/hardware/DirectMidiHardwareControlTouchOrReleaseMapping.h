#pragma once

// DirectMidiHardwareControlTouchOrReleaseMapping: a matching message touches ("is_touch") or releases its control.

#include "tmo/engine_configuration/DirectMidiHardwareControlTouchOrReleaseMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiHardwareControlTouchOrReleaseMapping : public DirectMidiHardwareControlTouchOrReleaseMappingBase {
public:
    DirectMidiHardwareControlTouchOrReleaseMapping() { setClassTraits(0); }

protected:
    void handle(int64_t time) override;
};

} // namespace tmo::engine_configuration
