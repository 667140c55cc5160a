#pragma once

// AutomationLaneNode: the node of one automation lane of a track: it plays
// the lane's automation onto its target parameter through the chain the
// parameter node holds. A child (kind 0) of its track node, which activates
// it with the track and, when the lane goes, tells the target parameter node
// to drop the lane's chain.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class ValueAtomNode;

class AutomationLaneNode : public ComponentNode {
public:
    explicit AutomationLaneNode(EngineObject* lane) : ComponentNode(lane) {}

    // The parameter the lane automates, or none.
    ValueAtomNode* getTargetNode() const noexcept { return target; }

protected:
    ValueAtomNode* target = nullptr;
};

} // namespace tmo::core
