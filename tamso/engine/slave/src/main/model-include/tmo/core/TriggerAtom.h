#pragma once

// TriggerAtom: a control without a value. The user interface fires it by
// writing "trigger_toggle"; every write, changed or not, sends message 0
// without arguments to an existing node. The node never learns the toggle.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/TriggerAtomBase.h"

namespace tmo::core {

class TriggerAtom : public TriggerAtomBase {
public:
    static constexpr uint32_t TRIGGER_MESSAGE = 0;

    TriggerAtom() { setClassTraits(TRAIT_PER_VOICE); }

    void setTriggerToggle(bool value) override;
};

} // namespace tmo::core
