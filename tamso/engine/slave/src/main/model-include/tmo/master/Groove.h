#pragma once

// Groove: the project's shuffle and accent settings, six value atoms. Its
// node (GrooveNode) keeps the atoms' nodes so that their values are current
// in every chunk; the transport's node owns it.

#include "tmo/core/GrooveBase.h"

namespace tmo::core {

class Groove : public GrooveBase {
public:
    Groove() { setClassTraits(0); }

    // Model thread. The node with the nodes of the six atoms. Throws the
    // standard bad-allocation exception.
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
