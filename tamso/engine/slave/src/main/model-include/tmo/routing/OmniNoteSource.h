#pragma once

// OmniNoteSource: the merge of every gathered note input. The engine adds its node (OmniNoteSourceNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/OmniNoteSourceBase.h"

namespace tmo::core {

class OmniNoteSource : public OmniNoteSourceBase {
public:
    OmniNoteSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
