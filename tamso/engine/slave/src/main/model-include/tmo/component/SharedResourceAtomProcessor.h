#pragma once

// SharedResourceAtomProcessor: the processor of shared-resource atoms. It
// takes part in the processing graph with the ports of its layout so that
// other processors can connect to it, and does no work per block. Built on
// the model thread by its creator; the voice position does not change it.

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class SharedResourceAtomProcessor : public engine::DynamicPortsProcessor {
public:
    // Model thread. Ports from `layout`; ready at once when it has no inports.
    // Throws what building a port throws (the ports made so far are freed).
    SharedResourceAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Itself with a process function that does nothing.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; never allocates. Nothing to do.
    void process(const engine::Context* context) {}
};

} // namespace tmo::core
