#pragma once

// CyclicBufferAnalysisComponent: a ring of values in a shared-memory record
// (the project's CPU load readout). Its node takes its helper's node, which
// holds the record. Object-manager thread.

#include "tmo/core/CyclicBufferAnalysisComponentBase.h"

namespace tmo::core {

class CyclicBufferAnalysisComponent : public CyclicBufferAnalysisComponentBase {
public:
    CyclicBufferAnalysisComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
