#pragma once

// NestedDeviceChainSlot: holds at most one nested chain; its node reports on request whether the chain has devices and how much latency it has.

#include "tmo/core/NestedDeviceChainSlotBase.h"

namespace tmo::core {

class NestedDeviceChainSlot : public NestedDeviceChainSlotBase {
public:
    NestedDeviceChainSlot() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
