#pragma once

// DeviceAudioOutputCollectorAtom: an atom whose processor only carries ports (DeviceAudioOutputCollectorAtomProcessor).

#include "tmo/core/DeviceAudioOutputCollectorAtomBase.h"

namespace tmo::core {

class DeviceAudioOutputCollectorAtom : public DeviceAudioOutputCollectorAtomBase {
public:
    DeviceAudioOutputCollectorAtom() { setClassTraits(0); }

    // The process-wide creator of DeviceAudioOutputCollectorAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
