#pragma once

// AudioNoteClipEvent: an audio clip. "fade_in_time" reaches the node as
// message 9 (the schema's reaction); a negative fade-in starts the sound
// before the clip's time. The other fade members are stored only.
// Object-manager thread.

#include "tmo/core/AudioNoteClipEventBase.h"

namespace tmo::core {

class AudioNoteClipEvent : public AudioNoteClipEventBase {
public:
    AudioNoteClipEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
