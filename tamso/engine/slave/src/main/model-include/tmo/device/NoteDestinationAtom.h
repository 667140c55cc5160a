#pragma once

// NoteDestinationAtom: an atom whose processor only carries ports (NoteDestinationAtomProcessor).

#include "tmo/core/NoteDestinationAtomBase.h"

namespace tmo::core {

class NoteDestinationAtom : public NoteDestinationAtomBase {
public:
    NoteDestinationAtom() { setClassTraits(0); }

    // The process-wide creator of NoteDestinationAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
