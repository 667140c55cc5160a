#pragma once

// EngineAnalysisHelper: tells a measuring component's node whether the user
// interface looks at its readout ("should_be_updated_by_engine", message 0 to
// the helper's node once it has one). Object-manager thread throughout.

#include "tmo/core/EngineAnalysisHelperBase.h"

namespace tmo::core {

class EngineAnalysisHelper : public EngineAnalysisHelperBase {
public:
    static constexpr uint32_t SHOULD_UPDATE_MESSAGE = 0;

    EngineAnalysisHelper() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    void setShouldBeUpdatedByEngine(bool value) override;
};

} // namespace tmo::core
