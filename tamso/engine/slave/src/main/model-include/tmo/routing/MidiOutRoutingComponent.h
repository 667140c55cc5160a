#pragma once

// MidiOutRoutingComponent: a device's MIDI output, offered to routing through a selectable note source.
// Its node (NoteOutDestinationRoutingComponentNode) is made on first demand on the "Object Manager" thread.

#include "tmo/core/MidiOutRoutingComponentBase.h"

namespace tmo::core {

class MidiOutRoutingComponent : public MidiOutRoutingComponentBase {
public:
    MidiOutRoutingComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
