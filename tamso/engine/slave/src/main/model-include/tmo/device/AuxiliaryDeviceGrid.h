#pragma once

// AuxiliaryDeviceGrid: the modulators or modules of a device. Its node
// (AuxiliaryDeviceGridNode) mirrors the playing ones in list order; the
// generated list operations of "playback_auxiliary_devices" queue the edits.

#include "tmo/core/AuxiliaryDeviceGridBase.h"

namespace tmo::core {

class AuxiliaryDeviceGrid : public AuxiliaryDeviceGridBase {
public:
    AuxiliaryDeviceGrid() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
