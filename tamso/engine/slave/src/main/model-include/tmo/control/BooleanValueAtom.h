#pragma once

// BooleanValueAtom: a switch. "value" goes to the node like the decimal
// atom's (message 2: the bool, the preset-assignment flag); reports 0 and 1
// likewise. Only classes that carry the makes-a-processor trait build their
// processors from a port layout: the special kinds (mute, fill, device
// enabled and the others) lack it and send their node no layout.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/BooleanValueAtomBase.h"

namespace tmo::core {

class BooleanValueAtom : public BooleanValueAtomBase {
public:
    // Model class trait: the atom runs a processor.
    static constexpr uint8_t TRAIT_MAKES_PROCESSOR = 0x02;

    BooleanValueAtom() { setClassTraits(TRAIT_MAKES_PROCESSOR | TRAIT_PER_VOICE); }

    // A BooleanValueAtomNode at the atom's value.
    EngineObjectNode* instantiateNode() override;
    // The creator of the per-voice BooleanValueAtomProcessor, for classes with
    // the makes-a-processor trait only (the special switches have no voices).
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setValue(bool value) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
    // The instantiated class's makes-a-processor trait.
    bool usesProcessors() override;
};

} // namespace tmo::core
