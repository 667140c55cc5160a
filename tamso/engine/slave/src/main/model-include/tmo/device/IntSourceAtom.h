#pragma once

// IntSourceAtom: an atom whose processor only carries ports (IntSourceAtomProcessor).

#include "tmo/core/IntSourceAtomBase.h"

namespace tmo::core {

class IntSourceAtom : public IntSourceAtomBase {
public:
    IntSourceAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of IntSourceAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
