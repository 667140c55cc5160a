#pragma once

// DeviceNoteOutputCollectorAtom: collects a device's note output under a destination name; its processor only carries ports, one per voice when polyphonic.

#include "tmo/core/DeviceNoteOutputCollectorAtomBase.h"

namespace tmo::core {

class DeviceNoteOutputCollectorAtom : public DeviceNoteOutputCollectorAtomBase {
public:
    DeviceNoteOutputCollectorAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // The process-wide creator of DeviceNoteOutputCollectorAtomProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
};

} // namespace tmo::core
