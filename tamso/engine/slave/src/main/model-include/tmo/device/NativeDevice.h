#pragma once

// NativeDevice: a device whose contents are this system's own modular
// contents (a DeviceContents); its node is a NativeDeviceNode made like any
// device node.

#include "tmo/core/NativeDeviceBase.h"

namespace tmo::core {

class NativeDevice : public NativeDeviceBase {
public:
    NativeDevice() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
