#pragma once

// MidiClockSlaveComponent: follows an external MIDI clock. The engine adds its node (MidiClockSlaveComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiClockSlaveComponentBase.h"

namespace tmo::core {

class MidiClockSlaveComponent : public MidiClockSlaveComponentBase {
public:
    MidiClockSlaveComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
