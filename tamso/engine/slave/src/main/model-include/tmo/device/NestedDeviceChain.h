#pragma once

// NestedDeviceChain: a chain of devices inside a device (a layer, a pad, a branch of a selector). Its node wraps the chain's own node and passes the chain's inputs through while it idles.

#include "tmo/core/NestedDeviceChainBase.h"

namespace tmo::core {

class NestedDeviceChain : public NestedDeviceChainBase {
public:
    NestedDeviceChain() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
