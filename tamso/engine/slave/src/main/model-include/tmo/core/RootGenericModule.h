#pragma once

// RootGenericModule: the top of a modular device's component tree, the
// polyphonic context of the components below it. Its node runs the
// components it lists in "components_to_execute" (child kind 3).
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/RootGenericModuleBase.h"

namespace tmo::core {

class RootGenericModule : public RootGenericModuleBase {
public:
    static constexpr uint32_t COMPONENTS_CHILD_KIND = 3;
    static constexpr uint32_t WAKE_UP_MESSAGE = 1;

    RootGenericModule() { setClassTraits(0); }

    // How many voices the components below it run when they are effectively
    // polyphonic: one for a plain root.
    virtual int32_t getVoiceCount() const { return 1; }

    // The list insert; the component resends its channel count; then its
    // node joins the root's node as a component to execute (kind 3).
    void insertIntoComponentsToExecute(Component* item, uint64_t index) override;

    // The wake-up ends here: message 1, without arguments, to the node.
    void doWakeUp() override;
};

} // namespace tmo::core
