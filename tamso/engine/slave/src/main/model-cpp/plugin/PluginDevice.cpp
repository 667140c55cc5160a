/*
 * Creates the device's node and passes every activation change on to the node of the device's
 * contents, after the base class has handled it; any other contents node is skipped.
 */
#include "tmo/plugin/PluginDevice.h"

#include "tmo/plugin/PluginDeviceContentsNode.h"

namespace tmo::core {

EngineObjectNode* PluginDevice::instantiateNode()
{
    return new PluginDeviceNode(this, nodeSetup());
}

void PluginDeviceNode::activate()
{
    DeviceNode::activate();
    tellContents(true);
}

void PluginDeviceNode::deactivate()
{
    DeviceNode::deactivate();
    tellContents(false);
}

void PluginDeviceNode::tellContents(bool deviceActive)
{
    if (auto* node = dynamic_cast<PluginDeviceContentsNode*>(getContentsNode())) {
        node->setDeviceActive(deviceActive);
    }
}

} // namespace tmo::core
