#pragma once

// TriggerAtom: a control without a value. The user interface fires it by
// writing "trigger_toggle"; every write, changed or not, sends message 0
// without arguments to an existing node. The node never learns the toggle;
// its processors emit one event in the next block.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/TriggerAtomBase.h"

namespace tmo::core {

class TriggerAtom : public TriggerAtomBase {
public:
    static constexpr uint32_t TRIGGER_MESSAGE = 0;

    TriggerAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The generic atom node: it passes message 0 to every voice's processor.
    EngineObjectNode* instantiateNode() override;
    // The creator of TriggerProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setTriggerToggle(bool value) override;
};

} // namespace tmo::core
