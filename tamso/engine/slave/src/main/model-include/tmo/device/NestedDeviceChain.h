#pragma once

// NestedDeviceChain: a chain of devices inside a device (a layer, a pad, a branch of a selector). Its node wraps the chain's own node and passes the chain's inputs through while it idles.

#include "tmo/core/NestedDeviceChainBase.h"
#include "tmo/device/NestedDeviceChainNode.h"

namespace tmo::core {

class NestedDeviceChain : public NestedDeviceChainBase {
public:
    NestedDeviceChain() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Store the value and post it (messages 5 and 6) with the memory the
    // node's delays need for it (DelayLineHandover.h).
    void setCompensationLatencyInSamples(int32_t value) override;
    void setOutputAlignmentCompensationDelay(int32_t value) override;

protected:
    // What a node of this chain starts from, and the device chain's node it
    // embeds (made or lent here).
    NestedDeviceChainNode::Setup nodeSetup();
    DeviceChainNode* embeddedChainNode();
};

} // namespace tmo::core
