#pragma once

// ControlScriptNoteSource: a note input fed by a controller script. The engine adds its node (ControlScriptNoteSourceNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/ControlScriptNoteSourceBase.h"

namespace tmo::core {

class ControlScriptNoteSource : public ControlScriptNoteSourceBase {
public:
    ControlScriptNoteSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
