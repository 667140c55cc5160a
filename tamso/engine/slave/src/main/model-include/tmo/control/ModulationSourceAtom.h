#pragma once

// ModulationSourceAtom: the source end of a device's modulation mappings.
// Its node (ModulationSourceAtomNode) keeps the mappings that read it (kind 0)
// and those that use it to scale theirs (kind 1) as children; the generated
// list operations queue those edits. Its processors forward their input
// (ModulationSourceAtomProcessor), one per voice when polyphonic.

#include "tmo/core/ModulationSourceAtomBase.h"

namespace tmo::core {

class ModulationSourceAtom : public ModulationSourceAtomBase {
public:
    ModulationSourceAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The node with every listed mapping's node as its child, in list order.
    EngineObjectNode* instantiateNode() override;
    // The process-wide creator of ModulationSourceAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
