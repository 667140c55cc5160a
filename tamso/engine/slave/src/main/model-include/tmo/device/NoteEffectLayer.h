#pragma once

// NoteEffectLayer: chains of note effects run on the same notes; their note outputs are merged into one stream.

#include "tmo/core/NoteEffectLayerBase.h"

namespace tmo::core {

class NoteEffectLayer : public NoteEffectLayerBase {
public:
    NoteEffectLayer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
