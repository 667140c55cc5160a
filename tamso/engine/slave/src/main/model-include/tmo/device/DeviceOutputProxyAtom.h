#pragma once

// DeviceOutputProxyAtom: the atoms that hand a device's output on under a destination name; their processors only carry ports, one per voice when polyphonic.

#include "tmo/core/DeviceOutputProxyAtomBase.h"

namespace tmo::core {

class DeviceOutputProxyAtom : public DeviceOutputProxyAtomBase {
public:
    DeviceOutputProxyAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of DeviceOutputProxyAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
