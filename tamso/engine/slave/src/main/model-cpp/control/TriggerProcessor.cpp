/*
 * Turns a trigger message into one event at time 0 on the first outport. The message just sets a
 * flag, and the next process() call uses it up, so several triggers before one block merge into a
 * single event.
 */
#include "tmo/control/TriggerProcessor.h"

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"

namespace tmo::core {

TriggerProcessor::TriggerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
{
    state[0] = 0;
    state[1] = -1;
    state[2] = 65535;
    for (uint32_t i = 3; i < 35; ++i) {
        state[i] = 16383;
    }
    state[35] = 256;
    state[36] = 0;
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc TriggerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TriggerProcessor::process);
}

void TriggerProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == TRIGGER_MESSAGE) {
        pending = true;
    } else if (id == STATE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // Keeps the low seven bits: 200 is stored as 72.
        state[1] = arguments->getInt(0) & 0x7F;
        state[STATE_SIZE - 1] = 5;
    }
}

void TriggerProcessor::process(const engine::Context*)
{
    if (getNumOutports() == 0) {
        // Without an output the trigger is dropped, so it cannot fire late once a port appears.
        pending = false;
        return;
    }
    auto* outport = dynamic_cast<engine::EventOutport*>(getOutport(0));
    engine::EventBufferBase* events = outport != nullptr ? outport->getBuffer() : nullptr;
    if (events == nullptr) {
        pending = false;
        return;
    }
    // Cleared on each block that has a buffer; otherwise the last trigger would be seen again.
    events->clear();
    if (pending) {
        pending = false;
        if (std::byte* slot = events->append()) {
            *reinterpret_cast<engine::time_fx1616*>(slot) = 0;
        }
    }
}

} // namespace tmo::core
