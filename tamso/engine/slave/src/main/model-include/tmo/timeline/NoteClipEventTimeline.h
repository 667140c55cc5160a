#pragma once

// NoteClipEventTimeline: a track's clips on the arrangement; its node is a
// ClipEventTimelineNode. Object-manager thread.

#include "tmo/core/NoteClipEventTimelineBase.h"

namespace tmo::core {

class NoteClipEventTimeline : public NoteClipEventTimelineBase {
public:
    NoteClipEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
