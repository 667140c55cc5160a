#pragma once

// NoteClipContentTimeline: the content of a note clip, with the packed
// events the engine plays ("engine_playback_events", 56-byte records from the
// user interface) and the shared-memory helper its node takes.
//
// A set stores the bytes when they differ; then, while the node takes
// messages, the bytes are decoded anew into a list (PlaybackEventDecoding.h)
// and sent as message 2, the list passing to the node. The node made later
// decodes the value it finds. Object-manager thread.

#include <vector>

#include "tmo/core/NoteClipContentTimelineBase.h"
#include "tmo/timeline/PlaybackEvents.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;

class NoteClipContentTimeline : public NoteClipContentTimelineBase {
public:
    static constexpr uint32_t PLAYBACK_EVENTS_MESSAGE = 2;

    NoteClipContentTimeline() { setClassTraits(0); }

    void setEnginePlaybackEvents(const std::vector<unsigned char>& value) override;

    // A new list of the events held now, references resolved against the
    // document above this timeline; the caller owns it.
    PlaybackEventList* buildPlaybackEvents() const;

protected:
    // For `instantiateNode`: the helper's node, made on demand.
    EngineSharedMemoryHelperNode* makeHelperNode();
};

} // namespace tmo::core
