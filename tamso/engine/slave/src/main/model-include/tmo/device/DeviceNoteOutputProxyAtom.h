#pragma once

// DeviceNoteOutputProxyAtom: an atom whose processor only carries ports (DeviceNoteOutputProxyAtomProcessor).

#include "tmo/core/DeviceNoteOutputProxyAtomBase.h"

namespace tmo::core {

class DeviceNoteOutputProxyAtom : public DeviceNoteOutputProxyAtomBase {
public:
    DeviceNoteOutputProxyAtom() { setClassTraits(0); }

    // The process-wide creator of DeviceNoteOutputProxyAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
