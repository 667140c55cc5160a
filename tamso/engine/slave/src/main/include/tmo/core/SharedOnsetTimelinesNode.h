#pragma once

// SharedOnsetTimelinesNode: the audio side of the document's shared onset
// timelines, owned by a document state's node. It holds nothing yet.

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class SharedOnsetTimelinesNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

} // namespace tmo::core
