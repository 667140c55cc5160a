#pragma once

// PluginDevice: a device whose contents host a plug-in (a
// PluginDeviceContents). Its node is a PluginDeviceNode: a device node that
// also tells the contents' node whether the device is active, which decides
// whether the plug-in is started.

#include "tmo/core/PluginDeviceBase.h"
#include "tmo/device/DeviceNode.h"

namespace tmo::core {

class PluginDevice : public PluginDeviceBase {
public:
    PluginDevice() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

class PluginDeviceNode final : public DeviceNode {
public:
    using DeviceNode::DeviceNode;

    // Audio thread. As a device node's, then the contents' node learns the
    // device's active state.
    void activate() override;
    void deactivate() override;

private:
    void tellContents(bool deviceActive);
};

} // namespace tmo::core
