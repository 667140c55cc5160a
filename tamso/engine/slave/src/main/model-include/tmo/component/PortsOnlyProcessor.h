#pragma once

// PortsOnlyProcessor: the processor of atoms that only carry ports. The
// device graph connects its ports and asks whether all its inports are
// connected; it does no work per block. Each atom class names its own
// subclass, so that its processor creator names the atom's processor.
//
// Built on the model thread by the atom's creator; the voice position does
// not change it. No inport is optional.

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class PortsOnlyProcessor : public engine::DynamicPortsProcessor {
public:
    // Model thread. Ports from `layout`; ready at once when it has no inports.
    // Throws what building a port throws (the ports made so far are freed).
    PortsOnlyProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Itself with a process function that does nothing.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; never allocates. Nothing to do: no buffer is touched.
    void process(const engine::Context*) {}
};

// The processors of the note source and destination atoms, the int source
// atom and the device's proxy atoms.
class NoteSourceAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class NoteDestinationAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class IntSourceAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceInputProxyAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceNoteOutputProxyAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceAudioOutputCollectorAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class AudioDestinationAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
// The processors of the modular devices' source atoms and output atoms.
class AudioSourceAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceOutputProxyAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceAudioOutputProxyAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};
class DeviceNoteOutputCollectorAtomProcessor final : public PortsOnlyProcessor {
    using PortsOnlyProcessor::PortsOnlyProcessor;
};

} // namespace tmo::core
