#pragma once

// Device: one element of a device chain. Its node (DeviceNode) wraps the node
// of the device's contents in the frame every device shares (dry delays,
// note mute, switchers, meter, grid); the generated setters tell the node
// every change.

#include "tmo/core/DeviceBase.h"

namespace tmo::core {

struct DeviceNodeSetup;

class Device : public DeviceBase {
public:
    Device() { setClassTraits(0); }

    // The device node, from the device's values and member objects.
    EngineObjectNode* instantiateNode() override;
    // Stores the value and posts it (message 1) with the memory the node's
    // dry delays need for it (DelayLineHandover.h).
    void setDeviceContentsDelay(int32_t value) override;

protected:
    // What a device node of this device starts from: the device's values as
    // they are now and its member objects.
    DeviceNodeSetup nodeSetup();
};

} // namespace tmo::core
