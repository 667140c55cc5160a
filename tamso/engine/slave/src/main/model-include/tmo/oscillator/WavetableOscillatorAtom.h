#pragma once

// WavetableOscillatorAtom: the model side of the wavetable oscillator. Its
// processors (WavetableOscillatorAtomProcessor) copy its settings and take
// its playback tables when they are built; later changes reach them as node
// messages: the tables as message 0 (sendWavetableToNode), the unison model,
// interpolation, phase mode and phase spread as messages 2 to 5 (the
// generated setters). A new wavetable, phase mode or phase spread sends the
// tables again, built for the current phase mode and spread.
//
// "Object Manager" thread throughout.

#include "base/core/SmartPtr.h"
#include "tmo/common_atoms/WavetableOscillatorAtomBase.h"
#include "tmo/oscillator/WavetableData.h"

namespace tmo::common_atoms {

class WavetableOscillatorAtom : public WavetableOscillatorAtomBase {
public:
    WavetableOscillatorAtom() { setClassTraits(4); }

    // Stores (a change only), then sends the tables.
    void setEngineWavetable(tmo::core::EngineWavetable* target) override;
    // Store, post 4 or 5, then send the tables.
    void setPhaseMode(WavetablePhaseMode* value) override;
    void setEnableUnisonPhaseSpread(bool value) override;

    // Message 0 with the tables for the current phase mode and spread (null
    // without a wavetable or when none can be built).
    void sendWavetableToNode();
    // Those tables, with a reference for the caller.
    base::core::SmartPtr<core::PlaybackWavetableData> currentPlaybackData();
};

} // namespace tmo::common_atoms
