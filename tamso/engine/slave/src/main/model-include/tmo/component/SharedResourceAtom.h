#pragma once

// SharedResourceAtom: an atom whose processor is the shared-resource
// processor, unless its class answers another creator.

#include "tmo/core/SharedResourceAtomBase.h"

namespace tmo::core {

class SharedResourceAtom : public SharedResourceAtomBase {
public:
    SharedResourceAtom() { setClassTraits(0); }

    // The process-wide creator of SharedResourceAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
