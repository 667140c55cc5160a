#pragma once

// EngineDeviceMidiNoteDestination: a plug-in device's note input; its node keeps the channel dirty mask
// the device's note-to-MIDI converter reads.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/EngineDeviceMidiNoteDestinationBase.h"

namespace tmo::core {

class EngineDeviceMidiNoteDestination : public EngineDeviceMidiNoteDestinationBase {
public:
    EngineDeviceMidiNoteDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
