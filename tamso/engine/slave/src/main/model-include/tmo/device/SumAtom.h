#pragma once

// SumAtom: adds its audio inputs (SumProcessor), one processor per voice when polyphonic.

#include "tmo/core/SumAtomBase.h"

namespace tmo::core {

class SumAtom : public SumAtomBase {
public:
    SumAtom() { setClassTraits(0); }

    // The process-wide creator of SumAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
