#pragma once

// MidiTimecodeComponent: sends MIDI timecode. The engine adds its node (MidiTimecodeComponentNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiTimecodeComponentBase.h"

namespace tmo::core {

class MidiTimecodeComponent : public MidiTimecodeComponentBase {
public:
    MidiTimecodeComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
