#pragma once

// DeviceChainPreviewSession: a preview of a device in a chain (inserted or
// hot-swapped). The engine's part is small: the previewed device must have a
// node, with its settings taken, before a chain plays it.
//
// Object-manager thread.

#include "tmo/core/DeviceChainPreviewSessionBase.h"

namespace tmo::core {

class DeviceChainPreviewSession : public DeviceChainPreviewSessionBase {
public:
    DeviceChainPreviewSession() { setClassTraits(1); }

    // Store; a device that gets its node here (made by the generated
    // setter) then refreshes that node's settings node. A device that
    // already had one, or null, gets nothing more. No node message.
    void setPreviewPlaybackDevice(Device* target) override;
};

} // namespace tmo::core
