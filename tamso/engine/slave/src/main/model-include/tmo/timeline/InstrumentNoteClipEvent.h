#pragma once

// InstrumentNoteClipEvent: a clip of notes for an instrument.
// Object-manager thread.

#include "tmo/core/InstrumentNoteClipEventBase.h"

namespace tmo::core {

class InstrumentNoteClipEvent : public InstrumentNoteClipEventBase {
public:
    InstrumentNoteClipEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
