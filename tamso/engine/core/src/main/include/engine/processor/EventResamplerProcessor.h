#pragma once
// engine::EventResamplerProcessor — passes events on to a consumer at another rate: each block it copies its
// source's events and multiplies every time stamp (not the markers kCarriedOver and INT32_MAX) by `ratio`,
// the consumer's rate divided by the source's.

#include "engine/core/DynamicPortsProcessor.h"

namespace engine {

class EventResamplerProcessor : public DynamicPortsProcessor {
public:
    EventResamplerProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Audio thread; allocates nothing.
    void process(const Context* context);

    double ratio = 1.0;
};

} // namespace engine
