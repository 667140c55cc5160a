#pragma once

// DirectMidiNoteSource: a hardware MIDI input kept open while the source exists; its
// node (DirectMidiNoteSourceNode) carries no events of its own.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/DirectMidiNoteSourceBase.h"

namespace tmo::core {

class DirectMidiNoteSource : public DirectMidiNoteSourceBase {
public:
    DirectMidiNoteSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
