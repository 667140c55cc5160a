#pragma once

// MidiClockSlaveComponent: follows an external MIDI clock. The engine adds its node (MidiClockSlaveComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiClockSlaveComponentBase.h"

namespace tmo::core {

class MidiClockSlaveComponent : public MidiClockSlaveComponentBase {
public:
    MidiClockSlaveComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;

    // Names the selected source's node to this node (made when the source
    // has none yet; null when the selection is cleared).
    void setSelectedEngineSource(DirectMidiNoteSource* target) override;
};

} // namespace tmo::core
