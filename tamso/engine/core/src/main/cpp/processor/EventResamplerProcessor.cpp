#include "engine/processor/EventResamplerProcessor.h"

#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <climits>
#include <cmath>

namespace engine {

EventResamplerProcessor::EventResamplerProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
}

ProcessableAndProcessFunc EventResamplerProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &EventResamplerProcessor::process);
}

void EventResamplerProcessor::process(const Context*) {
    const Outport* connected = inports[0]->outport;
    EventBufferBase* out = static_cast<EventOutport*>(outports[0])->getBuffer();
    auto* source = connected ? static_cast<const EventBufferBase*>(connected->resolveBuffer()) : nullptr;
    if (!source) {
        out->clear();
        return;
    }
    out->copyFrom(*source);
    const double g = ratio * 256.0;
    for (std::uint32_t i = 0; i < out->count; ++i) {
        auto* time = reinterpret_cast<time_fx1616*>(out->at(i));
        if (*time == INT_MAX || *time == kCarriedOver)
            continue;
        *time = time_fx1616(std::trunc(g * double(float(*time) * (1.0f / 256.0f))));
    }
}

} // namespace engine
