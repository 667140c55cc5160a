#pragma once

// AudioSourceAtom: an atom whose processor only carries ports (AudioSourceAtomProcessor), one per voice when polyphonic.

#include "tmo/core/AudioSourceAtomBase.h"

namespace tmo::core {

class AudioSourceAtom : public AudioSourceAtomBase {
public:
    AudioSourceAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of AudioSourceAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
