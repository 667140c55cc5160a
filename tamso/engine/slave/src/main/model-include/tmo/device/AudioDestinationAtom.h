#pragma once

// AudioDestinationAtom: an atom whose processor only carries ports (AudioDestinationAtomProcessor).

#include "tmo/core/AudioDestinationAtomBase.h"

namespace tmo::core {

class AudioDestinationAtom : public AudioDestinationAtomBase {
public:
    AudioDestinationAtom() { setClassTraits(0); }

    // The process-wide creator of AudioDestinationAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
