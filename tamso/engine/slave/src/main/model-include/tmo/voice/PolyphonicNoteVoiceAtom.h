#pragma once

// PolyphonicNoteVoiceAtom: the entry of a polyphonic instrument made of
// atoms. Its settings reach the node through the generated reactions (every
// setter call posts its message, changed or not); the mono mode is posted
// here, as a bool that is true for alternating voices (message 3).
//
// Its node (PolyphonicNoteVoiceNode) runs one processor for all voices of
// the enclosing root generic module: the atom's channel count is that
// module's voice count, and the processor is built with it.
//
// Object-manager thread.

#include "tmo/common_atoms/PolyphonicNoteVoiceAtomBase.h"

namespace tmo::common_atoms {

class PolyphonicNoteVoiceAtom : public PolyphonicNoteVoiceAtomBase {
public:
    static constexpr uint32_t MONO_MODE_MESSAGE = 3;

    PolyphonicNoteVoiceAtom() { setClassTraits(0); }

    core::EngineObjectNode* instantiateNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    // The atom's own count, then the voice-stack-spread component's, which
    // follows the voice count too.
    void sendChannelCountToNode() override;
    void setMonoMode(MonoMode* value) override;
    // Only a description with a note input and the twelve outputs per voice
    // makes the allocator (the peer's data may describe fewer).
    bool usesProcessors() override;
};

} // namespace tmo::common_atoms
