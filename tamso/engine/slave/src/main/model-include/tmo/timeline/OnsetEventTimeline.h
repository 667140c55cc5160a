#pragma once

// OnsetEventTimeline: the onsets of one audio file, found by playback events
// through "engine_lookup_id" (copied into the node when it is made; a later
// change is stored only). Object-manager thread.

#include "tmo/core/OnsetEventTimelineBase.h"

namespace tmo::core {

class OnsetEventTimeline : public OnsetEventTimelineBase {
public:
    OnsetEventTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
