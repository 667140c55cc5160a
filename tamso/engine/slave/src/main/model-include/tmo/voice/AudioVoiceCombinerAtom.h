#pragma once

// AudioVoiceCombinerAtom: a voice combiner of a polyphonic device (VoiceCombiners.h): its
// node runs one processor for every voice of the enclosing root generic
// module. Object-manager thread.

#include "tmo/common_atoms/AudioVoiceCombinerAtomBase.h"

namespace tmo::common_atoms {

class AudioVoiceCombinerAtom : public AudioVoiceCombinerAtomBase {
public:
    AudioVoiceCombinerAtom() { setClassTraits(0); }

    core::EngineObjectNode* instantiateNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::common_atoms
