#pragma once

// NoteSourceAtom: an atom whose processor only carries ports (NoteSourceAtomProcessor).

#include "tmo/core/NoteSourceAtomBase.h"

namespace tmo::core {

class NoteSourceAtom : public NoteSourceAtomBase {
public:
    NoteSourceAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of NoteSourceAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
