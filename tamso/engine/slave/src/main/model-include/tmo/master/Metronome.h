#pragma once

// Metronome: the project's metronome. Its node (MetronomeNode) clicks the
// transport's beats; the generated base posts each setting's message. The
// node reports once when its click ring overflowed; the metronome prints the
// warning on the "Object Manager" thread.

#include "tmo/core/MetronomeBase.h"

namespace tmo::core {

class Metronome : public MetronomeBase {
public:
    Metronome() { setClassTraits(0); }

    // Model thread. The node with its processor, set from the model's
    // settings; a stereo output. Throws the standard bad-allocation exception.
    EngineObjectNode* instantiateNode() override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
