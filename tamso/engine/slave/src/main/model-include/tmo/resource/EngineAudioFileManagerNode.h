#pragma once

// EngineAudioFileManagerNode: the audio-side part of the project's audio file manager.
// Built on the "Object Manager" thread by its engine object; owned and run by
// the project's root node on the audio thread. It processes nothing yet: its
// record stays empty, so the root's call costs one test.

#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class EngineAudioFileManagerNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
};

} // namespace tmo::core
