/*
 * Passes tuning values from the settings object on to the atomics in engine::molvana, from which
 * the stretch workers load them. No range is checked here: MOLVANA::setup and startGrain limit the
 * values they use.
 */
#include "tmo/timestretch/MolvanaSettings.h"

#include "engine/core/MolvanaTuning.h"

namespace tmo::engine_configuration {

// Each setter also stores the value, so that the object reads back what the
// user interface set.

void MolvanaSettings::setOnsetExtendMs(double value)
{
    // Loaded when a grain starts on an onset, so a change reaches workers that are already
    // playing.
    MolvanaSettingsBase::setOnsetExtendMs(value);
    engine::molvana::onsetExtendMs.store(value);
}

void MolvanaSettings::setFadeMs(double value)
{
    // Loaded in MOLVANA::setup, so a playing worker keeps its fade length until it is set up
    // again.
    MolvanaSettingsBase::setFadeMs(value);
    engine::molvana::fadeMs.store(value);
}

void MolvanaSettings::setSoloSubband(int32_t value)
{
    MolvanaSettingsBase::setSoloSubband(value);
    engine::molvana::soloSubband.store(value);
}

void MolvanaSettings::setUhdFilterlen(double value)
{
    MolvanaSettingsBase::setUhdFilterlen(value);
    engine::molvana::subbandFilterLengthFactor.store(value);
}

void MolvanaSettings::setUhdEnableAmplifier(bool value)
{
    MolvanaSettingsBase::setUhdEnableAmplifier(value);
    engine::molvana::subbandAmplifierEnabled.store(value);
}

void MolvanaSettings::setUhdFadeTime(int32_t value)
{
    MolvanaSettingsBase::setUhdFadeTime(value);
    engine::molvana::subbandFadeTime.store(value);
}

} // namespace tmo::engine_configuration
