#pragma once

// InstrumentNoteClipContentTimeline: the content of an instrument clip.
// Object-manager thread.

#include "tmo/core/InstrumentNoteClipContentTimelineBase.h"

namespace tmo::core {

class InstrumentNoteClipContentTimeline : public InstrumentNoteClipContentTimelineBase {
public:
    InstrumentNoteClipContentTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
