/*
 * Hands the target to the base class, then refreshes its settings only if that call left it with a
 * node it lacked before.
 */
#include "tmo/device/DeviceChainPreviewSession.h"

#include "tmo/device/Device.h"

namespace tmo::core {

void DeviceChainPreviewSession::setPreviewPlaybackDevice(Device* target)
{
    const bool hadNode = target != nullptr && target->getNode() != nullptr;
    DeviceChainPreviewSessionBase::setPreviewPlaybackDevice(target);
    if (target != nullptr && !hadNode) {
        if (EngineObjectNode* node = target->getNode()) {
            node->refreshSettingsNode();
        }
    }
}

} // namespace tmo::core
