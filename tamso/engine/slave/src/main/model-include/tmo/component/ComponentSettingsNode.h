#pragma once

// ComponentSettingsNode: the node of a component's settings object, a passive
// holder of what the settings say. It is never processed: the component's
// node owns it and the graph reads it on the audio thread.
//
// Connections: one entry per inport of the component, in inport order, kept
// in step with the model's "inport_connections" by messages 0 to 3. The
// source node is only a name here: the root generic module that wires the
// component uses it only when it is one of the root's own components.

#include <cstdint>
#include <vector>

#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class ComponentNode;
class ComponentSettings;

class ComponentSettingsNode : public EngineObjectNode {
public:
    enum Message : uint32_t {
        INSERT_CONNECTION_MESSAGE = 0,  // int32 index, node source, int32 outport, double constant
        REMOVE_CONNECTION_MESSAGE = 1,  // int32 index
        CLEAR_CONNECTIONS_MESSAGE = 2,  // none
        CHANGE_CONNECTION_MESSAGE = 3,  // as insert; overwrites the entry
        EFFECTIVELY_POLYPHONIC_MESSAGE = 4, // bool
    };

    struct Connection {
        EngineObjectNode* source = nullptr; // the source component's node, or null
        int32_t outport = 0;
        double unconnectedValue = 0.0;      // the constant used without a source
    };

    // Model thread: built with the flag and connections the settings hold.
    ComponentSettingsNode(ComponentSettings* settings, bool effectivelyPolyphonic,
                          std::vector<Connection> connections = {});
    // Model thread, once the audio thread has let go: the component node that
    // still holds this one forgets it, so whichever of the two goes first on
    // the tick, the other never reaches freed memory.
    ~ComponentSettingsNode() override;

    // Audio thread. Messages 0 to 4 (above); an index without an entry
    // (insert: beyond the end) and other ids are ignored.
    void processMessage(uint32_t messageId, const engine::Arguments* arguments) override;

    // Audio thread.
    const std::vector<Connection>& getConnections() const noexcept { return mConnections; }

    // Audio thread.
    bool isEffectivelyPolyphonic() const noexcept { return mEffectivelyPolyphonic; }

private:
    friend class ComponentNode;

    bool mEffectivelyPolyphonic;
    std::vector<Connection> mConnections;
    // The component node holding this one, kept by that node.
    ComponentNode* mHolder = nullptr;
};

} // namespace tmo::core
