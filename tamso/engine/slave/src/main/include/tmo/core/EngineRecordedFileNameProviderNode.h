#pragma once

// EngineRecordedFileNameProviderNode: names the files a recording writes (root child kind 5).
// Built on the "Object Manager" thread by its engine object; owned and run by
// the project's root node on the audio thread. It processes nothing yet: its
// record stays empty, so the root's call costs one test.

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class EngineRecordedFileNameProviderNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

} // namespace tmo::core
