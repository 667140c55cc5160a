#pragma once

// MolvanaSettings: the tuning of the engine's own time-stretch workers. A
// value the user interface changes goes at once into its process-wide
// tuning value (engine/core/MolvanaTuning.h), read by the workers at their
// next set-up or processing call; values without an engine effect are only
// stored. An object read whole runs no setter, so it changes no tuning value.
// "Object Manager" thread, inside object-manager events.

#include "tmo/engine_configuration/MolvanaSettingsBase.h"

namespace tmo::engine_configuration {

class MolvanaSettings : public MolvanaSettingsBase {
public:
    MolvanaSettings() { setClassTraits(0); }

    void setOnsetExtendMs(double value) override;
    void setFadeMs(double value) override;
    void setSoloSubband(int32_t value) override;
    void setUhdFilterlen(double value) override;
    void setUhdEnableAmplifier(bool value) override;
    void setUhdFadeTime(int32_t value) override;
};

} // namespace tmo::engine_configuration
