#pragma once

// NoteVoiceCombinerAtom: a voice combiner of a polyphonic device (VoiceCombiners.h): its
// node runs one processor for every voice of the enclosing root generic
// module. Object-manager thread.

#include "tmo/common_atoms/NoteVoiceCombinerAtomBase.h"

namespace tmo::common_atoms {

class NoteVoiceCombinerAtom : public NoteVoiceCombinerAtomBase {
public:
    NoteVoiceCombinerAtom() { setClassTraits(0); }

    core::EngineObjectNode* instantiateNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::common_atoms
