/*
 * Loads an impulse's samples from its path; a failed load yields null.
 */
#include "tmo/document/EngineImpulse.h"

#include "tmo/document/ImpulseFile.h"

namespace tmo::core {

base::core::SmartPtr<engine::SampleData> EngineImpulse::loadSampleData() const
{
    return loadImpulseFile(getEngineImpulsePath());
}

} // namespace tmo::core
