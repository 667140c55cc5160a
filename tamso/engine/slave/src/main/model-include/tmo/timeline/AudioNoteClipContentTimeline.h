#pragma once

// AudioNoteClipContentTimeline: the content of an audio clip; its node takes
// "loop_fade_time" in 32.32 beats (afterwards message 3, the schema's
// reaction). Object-manager thread.

#include "tmo/core/AudioNoteClipContentTimelineBase.h"

namespace tmo::core {

class AudioNoteClipContentTimeline : public AudioNoteClipContentTimelineBase {
public:
    AudioNoteClipContentTimeline() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
