#pragma once

// The device output collector on the audio side: one output of a device,
// named by its destination id. What is routed to it is gathered by a sum
// atom that the collector owns; this node holds that sum atom's node as a
// part for its whole life (the enclosing root runs the sum node from its
// components to execute, like any other component). Its own processors are
// the atom class's (ports only).
//
// Made on the "Object Manager" thread; deleted there or by the node manager.

#include "tmo/component/AtomNode.h"

namespace tmo::core {

class DeviceOutputCollectorNode final : public AbstractAtomNode {
public:
    using AbstractAtomNode::AbstractAtomNode;
    // Deletes the sum node it still holds.
    ~DeviceOutputCollectorNode() override;

    // Takes `sum` (may be null) as its part and child. Model thread, while made.
    void holdSum(EngineObjectNode* sum);
    // The component node's refresh, then the sum node's.
    void refreshSettingsNode() override;
    // The sum atom's node is being deleted with its own object.
    void forgetPart(EngineObjectNode* part) override;

    EngineObjectNode* getSumNode() const noexcept { return sum; }

private:
    EngineObjectNode* sum = nullptr;
};

} // namespace tmo::core
