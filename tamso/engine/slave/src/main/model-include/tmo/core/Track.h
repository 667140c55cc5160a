#pragma once

// Track: one track of a track group. The engine adds its node (TrackNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/TrackBase.h"

namespace tmo::core {

class Track : public TrackBase {
public:
    // Every object attached below a track is announced to it.
    Track() { setClassTraits(1); }

    EngineObjectNode* instantiateNode() override;

    // The launcher side of the track takes the clip's node out of its
    // sequencers; until it exists there is nothing to tell.
    void aboutToRemoveLauncherClip(NoteClipEvent* clip) override {}
};

} // namespace tmo::core
