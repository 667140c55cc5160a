#pragma once

// PluginMultioutDeviceChainContainer: the output chains of a plug-in device; its
// node feeds each chain from two of the plug-in's output channels (PluginMultioutChains.h).

#include <cstdint>
#include <vector>

#include "tmo/core/PluginMultioutDeviceChainContainerBase.h"

namespace tmo::core {

class PluginMultioutDeviceChainContainer : public PluginMultioutDeviceChainContainerBase {
public:
    PluginMultioutDeviceChainContainer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
