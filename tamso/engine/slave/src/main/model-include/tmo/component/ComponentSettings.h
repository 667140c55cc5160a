#pragma once

// ComponentSettings: the settings object that a component's "settings" holds.
// Its "is_effectively_polyphonic" decides whether the component runs per
// voice of its polyphonic context; its "inport_connections" say which
// component's outport (or which constant) feeds each inport.
//
// Every connection edit reaches the settings' node (messages 0 to 3, one
// entry per inport in list order) and then "finishes": an atom resends its
// port configuration, and the enclosing root generic module's node hears
// that its components must be rewired (its message 0).
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/ComponentSettingsBase.h"

namespace tmo::core {

class Component;

class ComponentSettings : public ComponentSettingsBase {
public:
    // Model to node.
    static constexpr uint32_t INSERT_CONNECTION_MESSAGE = 0;
    static constexpr uint32_t REMOVE_CONNECTION_MESSAGE = 1;
    static constexpr uint32_t CLEAR_CONNECTIONS_MESSAGE = 2;
    static constexpr uint32_t CHANGE_CONNECTION_MESSAGE = 3;
    static constexpr uint32_t EFFECTIVELY_POLYPHONIC_MESSAGE = 4;

    ComponentSettings() { setClassTraits(0); }

    // Stores the flag when it differs; then, changed or not, the owning
    // component hears of it (its polyphony hook with the flag, then its
    // channel count), and the settings' node gets the flag.
    void setIsEffectivelyPolyphonic(bool value) override;

    // The list edit, the node's entry edit, then the finish (class comment).
    void insertIntoInportConnections(InportConnection* item, uint64_t index) override;
    void removeFromInportConnections(InportConnection* item, uint64_t index, bool releasing) override;
    // Message 2 and the finish also for an empty list.
    void clearInportConnections() override;
    // A listed connection's fields changed: its entry is overwritten
    // (message 3), then the finish. A connection that is not listed has no
    // entry to overwrite: nothing is sent.
    void inportConnectionChanged(InportConnection* inportConnection) override;

    // A settings node holding the flag and the connections as they stand.
    EngineObjectNode* instantiateNode() override;

    // The component whose "settings" holds this object, or null.
    Component* getComponent() const;

private:
    void sendConnection(uint32_t messageId, InportConnection* connection, uint64_t index);
    void finishConnectionEdit();
};

} // namespace tmo::core
