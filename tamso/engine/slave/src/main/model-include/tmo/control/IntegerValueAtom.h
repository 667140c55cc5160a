#pragma once

// IntegerValueAtom: a whole-number parameter. "value" goes to the node like
// the decimal atom's (message 2: the int32, the preset-assignment flag);
// reports 0 and 1 likewise.
//
// Object-manager thread throughout.

#include "tmo/core/IntegerValueAtomBase.h"

namespace tmo::core {

class IntegerValueAtom : public IntegerValueAtomBase {
public:
    IntegerValueAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // An IntegerValueAtomNode at the atom's value.
    EngineObjectNode* instantiateNode() override;
    // The creator of the per-voice AbstractIntegerValueAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setValue(int32_t value) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
