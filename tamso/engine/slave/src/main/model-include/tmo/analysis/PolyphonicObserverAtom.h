#pragma once

// PolyphonicObserverAtom: a per-voice readout atom; its node embeds the node
// of its shared-memory helper and takes "dimensions" once, when it is made.

#include "tmo/core/PolyphonicObserverAtomBase.h"

namespace tmo::core {

class PolyphonicObserverAtom : public PolyphonicObserverAtomBase {
public:
    PolyphonicObserverAtom() { setClassTraits(TRAIT_PER_VOICE); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
