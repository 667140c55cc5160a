#pragma once

// DeviceInputProxyAtom: an atom whose processor only carries ports (DeviceInputProxyAtomProcessor).

#include "tmo/core/DeviceInputProxyAtomBase.h"

namespace tmo::core {

class DeviceInputProxyAtom : public DeviceInputProxyAtomBase {
public:
    DeviceInputProxyAtom() { setClassTraits(0); }

    // The process-wide creator of DeviceInputProxyAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
