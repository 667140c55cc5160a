#pragma once

// SourceSelector: picks one source of routing for a track or device; its node
// (SourceSelectorNode) offers the selection, delayed and filtered.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/SourceSelectorBase.h"

namespace tmo::core {

class SourceSelector : public SourceSelectorBase {
public:
    SourceSelector() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
