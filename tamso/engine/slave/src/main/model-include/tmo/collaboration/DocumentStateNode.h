#pragma once

// DocumentStateNode: the node of a document state. It processes nothing and
// owns the node of the state's shared onset timelines (none when the state
// has none), deleting it with itself. Built on the "Object Manager" thread.

#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class DocumentStateNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    ~DocumentStateNode() override;

    EngineObjectNode* onsetTimelinesNode = nullptr; // owned
};

} // namespace tmo::core
