#pragma once

// Activation of the parts a node owns, which it may not have made (null).
//
// Thread of the owner's activate, deactivate or message (the audio thread, or
// the model's before the node is attached).

#include "engine/core/Processable.h"

namespace tmo::core {

// Activates or deactivates the part, whatever it is now; a null part: nothing.
inline void setPartActive(engine::Processable* part, bool value)
{
    if (part == nullptr) {
        return;
    }
    if (value) {
        part->activate();
    } else {
        part->deactivate();
    }
}

// The same, only for a part that is not in that state already.
inline void changePartActive(engine::Processable* part, bool value)
{
    if (part != nullptr && part->active != value) {
        setPartActive(part, value);
    }
}

} // namespace tmo::core
