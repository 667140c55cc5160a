#pragma once

// RootGenericModule: the top of a modular device's component tree, the
// polyphonic context of the components below it.

#include <cstdint>

#include "tmo/core/RootGenericModuleBase.h"

namespace tmo::core {

class RootGenericModule : public RootGenericModuleBase {
public:
    RootGenericModule() { setClassTraits(0); }

    // Object-manager thread. How many voices the components below it run
    // when they are effectively polyphonic: one until the module's voices
    // are modelled.
    virtual int32_t getVoiceCount() const { return 1; }

    // Object-manager thread. The wake-up ends here: message 1, without
    // arguments, to the module's node.
    void doWakeUp() override;
};

} // namespace tmo::core
