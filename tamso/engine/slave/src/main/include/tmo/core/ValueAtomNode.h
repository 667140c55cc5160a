#pragma once

// ValueAtomNode: the base of the nodes of parameters (value atoms). Outport
// 0 carries the parameter's value in the form its kind gives it (a constant
// mono buffer for decimal values, value events for switches and choices).
// A parameter node below a track knows the track's node (its owning track
// node), through which it reaches the track's recorder; a node made before
// its track's node waits in the track's list until that node exists.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/AtomNode.h"

namespace tmo::core {

class TrackNode;

class ValueAtomNode : public AtomNode {
public:
    explicit ValueAtomNode(EngineObject* atom) : AtomNode(atom) {}

    // Model thread, while the track's node is not yet shared, or from the
    // track once its node exists.
    void setOwnerTrackNode(TrackNode* node) noexcept { ownerTrackNode = node; }
    TrackNode* getOwnerTrackNode() const noexcept { return ownerTrackNode; }

    // Audio thread: the automation lane that fed this parameter is gone;
    // forget its chain.
    virtual void clearAutomationLaneSequencerChain() {}

protected:
    TrackNode* ownerTrackNode = nullptr;
};

} // namespace tmo::core
