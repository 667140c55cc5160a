#pragma once

// HardwareActionMappingTarget: what a hardware action mapping calls on the
// node of its target object (a switch's node). Audio thread, before the
// node's block, like the controller calls of value-atom nodes.

#include <cstdint>

namespace tmo::core {

class EngineObjectNode;

class HardwareActionMappingTarget {
public:
    virtual ~HardwareActionMappingTarget() = default;
    // The mapping's action `actionId` at `time` (24.8) from input source
    // `inputSourceId`, with the control's amount and payload; `mappings` the
    // hardware control mappings node (it leads to the root's user-input buffers).
    virtual void performAction(int32_t inputSourceId, int32_t actionId, double amount, int32_t payload,
                               int32_t time, EngineObjectNode* mappings) = 0;
};

} // namespace tmo::core
