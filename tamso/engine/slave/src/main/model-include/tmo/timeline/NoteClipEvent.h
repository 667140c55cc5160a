#pragma once

// NoteClipEvent: a note clip, with the fades the engine applies at its
// boundaries ("engine_clip_fade_events", packed 56-byte records written by
// the user interface). A set stores the bytes when they differ and then
// sends the node a new list of the whole records (message 8), which the node
// owns from then on; a trailing part shorter than a record is left out.
// Object-manager thread.

#include <vector>

#include "tmo/core/NoteClipEventBase.h"
#include "tmo/timeline/PlaybackEvents.h"

namespace tmo::core {

class NoteClipEvent : public NoteClipEventBase {
public:
    static constexpr uint32_t FADE_EVENTS_MESSAGE = 8;

    NoteClipEvent() { setClassTraits(0); }

    void setEngineClipFadeEvents(const std::vector<unsigned char>& value) override;

protected:
    // A new list of the whole fade records held now.
    PlaybackEventList* copyFadeEvents() const;
};

} // namespace tmo::core
