#pragma once

// AnalysisAtom: the base of every measuring atom. Its delay reaches its node
// (message 1) on every arrival, changed or not. Object-manager thread.

#include <cstdint>

#include "tmo/core/AnalysisAtomBase.h"

namespace tmo::core {

class AnalysisAtom : public AnalysisAtomBase {
public:
    static constexpr uint32_t ABSOLUTE_DELAY_MESSAGE = 1;

    AnalysisAtom() { setClassTraits(0); }

    void setAbsoluteDelayRelativeToInput(int32_t value) override;
};

} // namespace tmo::core
