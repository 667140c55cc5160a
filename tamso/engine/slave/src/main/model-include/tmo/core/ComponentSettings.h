#pragma once

// ComponentSettings: the settings object that a component's "settings" holds.
// Its "is_effectively_polyphonic" decides whether the component runs per
// voice of its polyphonic context. Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/ComponentSettingsBase.h"

namespace tmo::core {

class Component;

class ComponentSettings : public ComponentSettingsBase {
public:
    // Model to node: the new effectively-polyphonic flag (bool).
    static constexpr uint32_t EFFECTIVELY_POLYPHONIC_MESSAGE = 4;

    ComponentSettings() { setClassTraits(0); }

    // Stores the flag when it differs; then, changed or not, the owning
    // component hears of it (its polyphony hook with the flag, then its
    // channel count), and the settings' node gets the flag.
    void setIsEffectivelyPolyphonic(bool value) override;
    // The inport connections are not mirrored to the node yet.
    void inportConnectionChanged(InportConnection* inportConnection) override;

    // A settings node holding the flag as it stands.
    EngineObjectNode* instantiateNode() override;

    // The component whose "settings" holds this object, or null.
    Component* getComponent() const;
};

} // namespace tmo::core
