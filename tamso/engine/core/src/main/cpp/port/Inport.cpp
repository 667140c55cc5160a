/*
 * Connects input ports to output ports and gives processors the buffer to read from. connect
 * stores the target and a copy of its buffer pointer, neither of them owned. Audio inputs try that
 * copy first, whereas event and parameter inputs resolve the chain of forwarding ports on each
 * call.
 */
#include "engine/port/Inport.h"

#include "engine/core/AlignedClass.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include <new>

namespace engine {

namespace {
template <class T>
Inport* make() {
    return new T();
}
} // namespace

Inport* Inport::create(PortType code) {
    if (port_type::isAudio64(code))
        return make<Audio64Inport>();
    if (port_type::isAudio(code))
        return make<AudioInport>();
    if (port_type::isEventStream(code))
        return make<EventInport>();
    if (port_type::isDiscreteParameter(code))
        return make<DiscreteParameterInport>();
    return nullptr;
}

Inport::~Inport() = default;

// Returns whether anything changed. Connecting the same target again refreshes the stored buffer
// pointer and reports true only if it differs, so call it again after the target's buffer has been
// replaced.
bool Inport::connect(const Outport* target) noexcept {
    if (target == outport) {
        if (!target)
            return false;
        bool changed = buffer != target->buffer;
        buffer = target->buffer;
        return changed;
    }
    outport = target;
    buffer = target ? target->buffer : nullptr;
    return true;
}

void Inport::disconnect() noexcept {
    outport = nullptr;
    buffer = nullptr;
}

// Gives the index of the last event at or before time, and expects ascending times. For events at
// 0, 256 and 512, time 300 gives 1 and time 600 gives 2. A time before the first event still gives
// 0, and -1 means there are no events.
std::int32_t findEventIndexAt(const EventBufferBase* events, std::int32_t time) noexcept {
    if (!events || events->count == 0)
        return -1;
    std::int32_t n = events->count;
    for (std::int32_t i = 1; i < n; ++i)
        if (time < events->timeAt(std::uint32_t(i)))
            return i - 1;
    return n - 1;
}

// Call only while connected, since outport is followed unchecked when no buffer is stored. The
// second test catches a buffer the target got after connect; the last follows the forwards.
const AudioBuffer* AudioInport::getBuffer() const noexcept {
    if (buffer)
        return static_cast<const AudioBuffer*>(buffer);
    if (outport->buffer)
        return static_cast<const AudioBuffer*>(outport->buffer);
    return static_cast<const AudioBuffer*>(outport->getFinalOutport()->buffer);
}

const EventBufferBase* EventInport::getEvents() const noexcept {
    return outport ? static_cast<const EventBufferBase*>(outport->resolveBuffer()) : nullptr;
}

std::int32_t EventInport::findEventIndexAt(std::int32_t time) const noexcept {
    return engine::findEventIndexAt(getEvents(), time);
}

const EventBufferBase* DiscreteParameterInport::getEvents() const noexcept {
    return outport ? static_cast<const EventBufferBase*>(outport->resolveBuffer()) : nullptr;
}

std::int32_t DiscreteParameterInport::findEventIndexAt(std::int32_t time) const noexcept {
    return engine::findEventIndexAt(getEvents(), time);
}

} // namespace engine
