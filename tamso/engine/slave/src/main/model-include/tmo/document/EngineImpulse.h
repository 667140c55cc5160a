#pragma once

// EngineImpulse: one impulse-response file of the document (a WAV or FLAC
// file, the FLAC decoder also taking ".qnimpulse"), decoded anew whenever a
// convolution atom rebuilds its engines. Nothing is cached.
//
// "Object Manager" thread (where the atoms rebuild).

#include "base/core/SmartPtr.h"
#include "engine/dsp/SampleData.h"
#include "tmo/core/EngineImpulseBase.h"

namespace tmo::core {

class EngineImpulse : public EngineImpulseBase {
public:
    EngineImpulse() { setClassTraits(0); }

    // The whole file at its own rate, one group of channel arrays; the
    // caller holds the only reference. A file that cannot be decoded (no
    // decoder for its name, a damaged or short stream, a shape or size the
    // sample data cannot hold, a rate outside 1 Hz to 2^31 - 1 Hz) prints
    // "Error loading Impulse <path>: <why>" on standard error and gives null.
    base::core::SmartPtr<engine::SampleData> loadSampleData() const;
};

} // namespace tmo::core
