#pragma once

// Track: one track of a track group. The engine adds its node (TrackNode),
// made on first demand on the "Object Manager" thread.
//
// Parameter nodes made below a track reach the track's node (their owning
// track node, through which they find the recorder): at once when the node
// exists, else when it is made.

#include <vector>

#include "tmo/core/TrackBase.h"

namespace tmo::core {

class ValueAtomNode;

class Track : public TrackBase {
public:
    Track() { setClassTraits(TRAIT_DESCENDANT_NOTIFICATIONS); }

    EngineObjectNode* instantiateNode() override;
    // Hands the node to every parameter node waiting for it.
    void onNodeCreated(EngineObjectNode* node) override;

    // A parameter node made below this track: it gets the track's node now,
    // or waits for it.
    void registerParameterNode(ValueAtomNode* node);
    // The track `object` lies in (itself when it is one), or none.
    static Track* enclosingTrack(modrix::core::ModelObject* object);

    // The launcher side of the track takes the clip's node out of its
    // sequencers; until it exists there is nothing to tell.
    void aboutToRemoveLauncherClip(NoteClipEvent* clip) override {}

private:
    std::vector<ValueAtomNode*> waitingParameterNodes;
};

} // namespace tmo::core
