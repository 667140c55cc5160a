#pragma once

// NoteSourceArpeggiatorComponent: the arpeggiator of a note source; its node
// (NoteSourceArpeggiatorComponentNode) is made on first demand on the
// "Object Manager" thread.

#include "tmo/core/NoteSourceArpeggiatorComponentBase.h"

namespace tmo::core {

class NoteSourceArpeggiatorComponent : public NoteSourceArpeggiatorComponentBase {
public:
    NoteSourceArpeggiatorComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
