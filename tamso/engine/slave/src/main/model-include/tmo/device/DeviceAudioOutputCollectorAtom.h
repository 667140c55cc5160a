#pragma once

// DeviceAudioOutputCollectorAtom: an atom whose processor only carries ports
// (DeviceAudioOutputCollectorAtomProcessor), one per voice when polyphonic.

#include "tmo/core/DeviceAudioOutputCollectorAtomBase.h"

namespace tmo::core {

class DeviceAudioOutputCollectorAtom : public DeviceAudioOutputCollectorAtomBase {
public:
    DeviceAudioOutputCollectorAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of DeviceAudioOutputCollectorAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
