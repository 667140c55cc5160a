#pragma once

// Track: one track of a track group. The engine adds its node (TrackNode),
// made on first demand on the "Object Manager" thread.

#include <vector>

#include "tmo/core/TrackBase.h"

namespace tmo::core {

class ValueAtomNode;

class Track : public TrackBase {
public:
    Track() { setClassTraits(TRAIT_DESCENDANT_NOTIFICATIONS); }

    EngineObjectNode* instantiateNode() override;
    // Hands the new node to every value-atom node that waits for it.
    void onNodeCreated(EngineObjectNode* node) override;

    // A value-atom node built while the track has no node yet: it gets the
    // track's node when that is made.
    void waitForTrackNode(ValueAtomNode* node) { mWaitingValueAtomNodes.push_back(node); }

private:
    std::vector<ValueAtomNode*> mWaitingValueAtomNodes;
};

} // namespace tmo::core
