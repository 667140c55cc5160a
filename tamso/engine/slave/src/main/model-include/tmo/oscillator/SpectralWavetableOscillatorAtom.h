#pragma once

// SpectralWavetableOscillatorAtom: the model side of the spectral wavetable
// oscillator. Its processors (SpectralWavetableOscillatorAtomProcessor) copy
// its settings and take its spectral data when they are built; later changes
// reach them as node messages: the data as message 0
// (sendSpectralDataToNode), high_quality_sine 1, num_oscillators 2 (after
// the data for the new count, in the same batch), phase_interpolation 3,
// pm_index_mode 4, bank_mode 5 and quality_mode 6. Each setter posts on
// every call, unchanged values too; module_oversampling is read only when
// processors are built.
//
// "Object Manager" thread throughout.

#include "base/core/SmartPtr.h"
#include "tmo/common_atoms/SpectralWavetableOscillatorAtomBase.h"
#include "tmo/oscillator/WavetableData.h"

namespace tmo::common_atoms {

class SpectralWavetableOscillatorAtom : public SpectralWavetableOscillatorAtomBase {
public:
    SpectralWavetableOscillatorAtom() { setClassTraits(4); }

    // Stores (a change only), then sends the data.
    void setEngineWavetable(tmo::core::EngineWavetable* target) override;
    // Stores (a change only), sends the data for the new count, then posts 2.
    void setNumOscillators(SpectralWavetableNumOscillators* value) override;

    // Message 0 with the data for the current count (null without a
    // wavetable or when none can be built).
    void sendSpectralDataToNode();
    // That data, with a reference for the caller.
    base::core::SmartPtr<core::SpectralWavetableData> currentSpectralData();
};

} // namespace tmo::common_atoms
