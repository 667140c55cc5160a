#pragma once
// engine::NoResamplingProcessor — the resampler atom's "no conversion" choice: copies its input block to its
// outport at the same rate (a compressed input stays compressed).

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

class NoResamplingProcessor : public FixedPortsProcessor<NoResamplingProcessor, 1, 1> {
public:
    NoResamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Audio thread; allocates nothing.
    void process(const Context* context);

    AudioInport inport;
    AudioOutport outport;
};

} // namespace engine
