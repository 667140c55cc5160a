#pragma once

// GenericModule: a node of a modular device's component tree that holds
// child components and proxy ports (their node edits are the generated
// reactions of the lists).

#include "tmo/core/GenericModuleBase.h"

namespace tmo::core {

class GenericModule : public GenericModuleBase {
public:
    GenericModule() { setClassTraits(0); }

    // Object-manager thread. Passes the wake-up to the nearest generic
    // module above this one (a root module wakes its node); nothing when
    // there is none.
    void doWakeUp() override;
};

} // namespace tmo::core
