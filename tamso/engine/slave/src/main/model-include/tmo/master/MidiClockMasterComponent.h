#pragma once

// MidiClockMasterComponent: sends MIDI clock to an output. The engine adds its node (MidiClockMasterComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiClockMasterComponentBase.h"

namespace tmo::core {

class MidiClockMasterComponent : public MidiClockMasterComponentBase {
public:
    MidiClockMasterComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
