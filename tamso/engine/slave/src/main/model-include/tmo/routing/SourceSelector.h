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
    // Store the value and post it (messages 1 and 2) with the memory the
    // node's delays need for the delay then used (DelayLineHandover.h).
    void setCompensationDelay(int32_t value) override;
    void setShouldCompensateDelay(bool value) override;
};

} // namespace tmo::core
