#pragma once

// HardwareControllerMappingsNode: the mappings of one hardware controller
// (root child kind 8). The root hands it every queued event of its controller,
// in queue order, with the event's frame position in the chunk (8 fraction
// bits). This base applies nothing. Audio thread.

#include <cstdint>

#include "tmo/core/EngineObjectNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

struct HardwareControllerEvent;

class HardwareControllerMappingsNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Audio thread. One event of this node's controller.
    virtual void applyEvent(const HardwareControllerEvent& event, const engine::Context* context,
                            int64_t position)
    {
    }

    // The controller whose events this node takes.
    int32_t controllerId = -1;
};

} // namespace tmo::core
