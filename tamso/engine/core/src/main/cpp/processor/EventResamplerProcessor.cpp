#include "engine/processor/EventResamplerProcessor.h"

#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <climits>
#include <cmath>

namespace engine {

namespace {

// trunc(g x t / 256), with the time read through single precision. A product outside int32 saturates
// (converting it would be undefined) and stops one short of the two marker values at either end.
time_fx1616 retime(double g, time_fx1616 time) noexcept {
    const double scaled = std::trunc(g * double(float(time) * (1.0f / 256.0f)));
    if (scaled >= double(INT_MAX))
        return INT_MAX - 1;
    if (scaled <= double(INT_MIN))
        return INT_MIN + 1;
    return time_fx1616(scaled);
}

} // namespace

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
        *time = retime(g, *time);
    }
}

} // namespace engine
