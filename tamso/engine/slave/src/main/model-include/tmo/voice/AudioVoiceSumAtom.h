#pragma once

// AudioVoiceSumAtom: a voice combiner of a polyphonic device (VoiceCombiners.h): its
// node runs one processor for every voice of the enclosing root generic
// module. Object-manager thread.

#include "tmo/common_atoms/AudioVoiceSumAtomBase.h"

namespace tmo::common_atoms {

class AudioVoiceSumAtom : public AudioVoiceSumAtomBase {
public:
    AudioVoiceSumAtom() { setClassTraits(0); }

    core::EngineObjectNode* instantiateNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::common_atoms
