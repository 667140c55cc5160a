#pragma once

// NoteEffectSelector: a chain selector for note effects: every chain runs, each new note goes to the selected one.

#include "tmo/core/NoteEffectSelectorBase.h"

namespace tmo::core {

class NoteEffectSelector : public NoteEffectSelectorBase {
public:
    NoteEffectSelector() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
