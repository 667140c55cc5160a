#pragma once

// HardwareControllerMappingsNode: the mappings of one hardware controller
// (root child kind 8). The root hands it every queued event of its controller,
// in queue order, with the event's frame position in the chunk (8 fraction
// bits); the node finds the event's control and applies the event there
// (HardwareControlMappingsNode). Audio thread.
//
// Controls are found by the control id's top byte: 0 addresses "hardware_controls"
// by index (taken once, when the node is built), anything else the manually
// mapped controls by their "control_id".

#include <cstdint>
#include <vector>

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace engine {
struct Context;
}

namespace tmo::core {

struct HardwareControllerEvent;
class HardwareControlMappingsNode;

class HardwareControllerMappingsNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Model thread: the controller id and the nodes of "hardware_controls"
    // and "manually_mapped_hardware_controls".
    void build() override;

    // Audio thread. One event of this node's controller.
    virtual void applyEvent(const HardwareControllerEvent& event, const engine::Context* context, int64_t position);

    // The event's control, or none.
    HardwareControlMappingsNode* findControl(int64_t controlId) const noexcept;

    // The nodes of "manually_mapped_hardware_controls" (kind 0), kept in
    // step with the list's inserts, removals and clears; not owned: a
    // control's node goes with its model object, after the edit that drops
    // it from here.
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override
    {
        if (kind == 0 && child) {
            manuallyMappedControls.insert(child, index);
        }
    }
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override
    {
        if (kind == 0) {
            manuallyMappedControls.remove(child, index);
        }
    }
    void clearChildNodes(uint32_t kind) override
    {
        if (kind == 0) {
            manuallyMappedControls.clear();
        }
    }

    // The controller whose events this node takes.
    int32_t controllerId = -1;
    // By index; an entry is null where a control has no mappings node.
    std::vector<HardwareControlMappingsNode*> controls;
    SharedNodeChildContainer<EngineObjectNode> manuallyMappedControls;
};

} // namespace tmo::core
