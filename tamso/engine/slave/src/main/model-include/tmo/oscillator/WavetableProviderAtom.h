#pragma once

// WavetableProviderAtom: the model side of the wavetable provider. Its
// processors (WavetableProviderAtomProcessor) take the wavetable's raw data
// when they are built; setting "engine_wavetable" sends the data again as
// message 0, also when the target did not change. "Object Manager" thread.

#include "tmo/common_atoms/WavetableProviderAtomBase.h"

namespace tmo::common_atoms {

class WavetableProviderAtom : public WavetableProviderAtomBase {
public:
    WavetableProviderAtom() { setClassTraits(4); }

    // Stores (a change only), then message 0 with the wavetable's data or null.
    void setEngineWavetable(tmo::core::EngineWavetable* target) override;
};

} // namespace tmo::common_atoms
