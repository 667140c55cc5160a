#pragma once
// engine::Inport and its classes — a reader's end of a connection. An inport owns nothing: it points at the
// outport it is connected to and caches that outport's own buffer, so readers try the cache first and walk a
// proxy chain only when there is none. Connect, disconnect and reads happen on the audio thread.

#include "engine/core/AlignedClass.h"
#include "engine/port/PortType.h"

#include "base/core/Object.h"

#include <cstdint>

namespace engine {

class AudioBuffer;
class EventBufferBase;
class Outport;

using uint = std::uint32_t;

class Inport : public AlignedClass<16>, private base::core::NonCopyable, private base::core::NonMovable {
public:
    const Outport* outport = nullptr; // null = not connected
    const void* buffer = nullptr;     // the outport's own buffer when connected or last refreshed

    // The inport class of `code`, unconnected; null for a code that is no port type. Throws BadAllocation.
    static Inport* create(PortType code);

    virtual ~Inport();
    // Connects to `outport`: true when it is another outport, or the same one whose buffer was replaced since
    // (the cache is refreshed); false otherwise and for a null outport while unconnected.
    virtual bool connect(const Outport* target) noexcept;
    virtual void disconnect() noexcept;
    virtual bool isConnected() const noexcept { return outport != nullptr; }
    // Audio and discrete-parameter inports carry a value at every frame; event inports do not.
    virtual bool isValueInport() const noexcept = 0;

protected:
    Inport() = default;
};

// The index of the last event of `events` stamped at or before `time` (event 0 is never compared, so any time
// before event 1 gives 0); -1 for null or an empty buffer.
std::int32_t findEventIndexAt(const EventBufferBase* events, std::int32_t time) noexcept;

class AudioInport : public Inport {
public:
    bool isValueInport() const noexcept override { return true; }
    // The samples to read: the cached buffer, else the outport's, else its forward chain's last. Connected
    // inports only.
    const AudioBuffer* getBuffer() const noexcept;
};

class Audio64Inport : public AudioInport {};

class EventInport : public Inport {
public:
    bool isValueInport() const noexcept override { return false; }
    // The buffer the connected outport resolves to, or null.
    const EventBufferBase* getEvents() const noexcept;
    // The index of the event in force at `time` (see findEventIndexAt); -1 when there is none.
    std::int32_t findEventIndexAt(std::int32_t time) const noexcept;
};

class DiscreteParameterInport : public Inport {
public:
    bool isValueInport() const noexcept override { return true; }
    const EventBufferBase* getEvents() const noexcept;
    std::int32_t findEventIndexAt(std::int32_t time) const noexcept;
};

} // namespace engine
