#pragma once

// DirectMidiNoteDestination: a MIDI output played directly. The engine adds its node (DirectMidiNoteDestinationNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/DirectMidiNoteDestinationBase.h"

namespace tmo::core {

class DirectMidiNoteDestination : public DirectMidiNoteDestinationBase {
public:
    DirectMidiNoteDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
