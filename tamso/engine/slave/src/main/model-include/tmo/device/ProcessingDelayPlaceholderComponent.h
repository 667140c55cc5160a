#pragma once

// ProcessingDelayPlaceholderComponent: the base of the processing-delay
// placeholders. Each latency its node reports goes to the user interface as
// "set_latency_from_engine", one request per report. Object-manager thread.

#include <cstdint>

#include "tmo/common_atoms/ProcessingDelayPlaceholderComponentBase.h"

namespace tmo::common_atoms {

class ProcessingDelayPlaceholderComponent : public ProcessingDelayPlaceholderComponentBase {
public:
    ProcessingDelayPlaceholderComponent() { setClassTraits(0); }

    // 0: a latency in frames (int32), sent on; others go to the base.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::common_atoms
