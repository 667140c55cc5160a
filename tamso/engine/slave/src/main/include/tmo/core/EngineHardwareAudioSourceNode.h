#pragma once

// EngineHardwareAudioSourceNode: a hardware audio input of the project (root child kind 0).
// Built on the "Object Manager" thread by its engine object; owned and run by
// the project's root node on the audio thread. It processes nothing yet: its
// record stays empty, so the root's call costs one test.

#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class EngineHardwareAudioSourceNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

} // namespace tmo::core
