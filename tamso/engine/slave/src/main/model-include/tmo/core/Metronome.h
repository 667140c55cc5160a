#pragma once

// Metronome: the project's metronome. The engine adds its node (MetronomeNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/MetronomeBase.h"

namespace tmo::core {

class Metronome : public MetronomeBase {
public:
    Metronome() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
