#pragma once

// SumProcessor: the processor of the sum atom. Its audio inports and its
// one audio outport follow the atom's port layout; per block the outport
// holds the sum of every connected inport's signal (compressed silence when
// none is connected).
//
// Built on the model thread by the atom's creator; run on the audio thread
// (or a worker, one voice per thread).

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class SumProcessor final : public engine::DynamicPortsProcessor {
public:
    // Ports from `layout`; ready when every inport is connected (none is optional).
    SumProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // Always `processSum`.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; never allocates.
    void processSum(const engine::Context* context);
};

} // namespace tmo::core
