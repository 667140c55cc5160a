#pragma once
// engine::EventBufferBase — a flat array of fixed-size, time-stamped events, owned by an event outport.
//
// Aims: readers step through `data` by `elementSize` with no indirection; a steady state allocates nothing.
// Invariants: events stand in ascending time-stamp order; count <= capacity <= kMaxCapacity (32,768, the
// largest count the 16-bit fields hold); `data` holds capacity x elementSize bytes, 32-byte aligned.
// Life cycle: create (room for `capacity` events, zero-filled) -> per block the owner clears it and appends,
// or carries its last event over and appends -> readers read it in place -> destroyed with its outport.
// Growth: an append to a full buffer doubles its capacity up to kMaxCapacity; past that the event is dropped
// and counted (droppedEvents), and a buffer made with capacity 0 (read-only) drops every event. Growing never
// allocates: a buffer is made with room for kMaxCapacity events on pages of its own, which cost memory only
// where events are written (kinds of events over 512 bytes get 16 MB of room), and a small array starts on the
// heap and moves into that room once when it first outgrows itself (the heap array is freed with the buffer,
// off the audio thread).

#include "engine/core/AlignedClass.h"
#include "engine/event/Events.h"

#include <cstddef>
#include <cstdint>

namespace engine {

class EventBufferBase : public AlignedClass<64> {
public:
    static constexpr std::uint32_t kMaxCapacity = 32768;

    std::byte* data = nullptr;     // owned, 32-byte aligned
    std::uint64_t dataSize = 0;    // bytes of data that events may use: capacity x elementSize
    std::uint16_t count = 0;       // events held
    std::uint16_t capacity = 0;    // events that fit
    std::uint16_t elementSize = 0; // bytes per event, a multiple of 8

    // A buffer of the kind of port type `code` (see Events.h) with room for `capacity` events, count 0; null
    // for a code without a kind. Not real-time; throws BadAllocation.
    static EventBufferBase* create(std::uint32_t code, std::uint16_t capacity);
    // Bytes per event of `code`'s kind, 0 for a code without one.
    static std::uint16_t elementSizeOf(std::uint32_t code) noexcept;
    // Storage for `data`: `bytes` zero-filled, 32-byte aligned, freed only with freeData and the same byte
    // count (the count says where the storage came from). Throws BadAllocation.
    static std::byte* allocateData(std::uint64_t bytes);
    static void freeData(std::byte* data, std::uint64_t bytes) noexcept;

    EventBufferBase(const EventBufferBase&) = delete;
    EventBufferBase& operator=(const EventBufferBase&) = delete;
    virtual ~EventBufferBase();

    std::byte* at(std::uint32_t index) noexcept { return data + std::size_t(index) * elementSize; }
    const std::byte* at(std::uint32_t index) const noexcept { return data + std::size_t(index) * elementSize; }
    template <class T>
    T& event(std::uint32_t index) noexcept { return *reinterpret_cast<T*>(at(index)); }
    template <class T>
    const T& event(std::uint32_t index) const noexcept { return *reinterpret_cast<const T*>(at(index)); }
    time_fx1616 timeAt(std::uint32_t index) const noexcept { return *reinterpret_cast<const time_fx1616*>(at(index)); }

    // Audio thread. count = 0. An empty buffer is left unwritten, so its line stays clean (nothing to write
    // back when it leaves the cache) and a buffer many readers share is not bounced between cores.
    void clear() noexcept {
        if (count != 0)
            count = 0;
    }
    // Audio thread. The slot of a new last event (its bytes as left by earlier blocks), or null when the event
    // is dropped (the buffer is read-only or holds kMaxCapacity events). Grows a full array by doubling, in the
    // room made with the buffer; allocates nothing.
    std::byte* append() noexcept;
    // append() with the event copied in; false when it was dropped.
    template <class T>
    bool append(const T& value) {
        std::byte* slot = append();
        if (!slot)
            return false;
        *reinterpret_cast<T*>(slot) = value;
        return true;
    }
    // Audio thread. This buffer becomes a copy of `other`, a buffer of the same kind, growing to the other's
    // capacity when its count does not fit (a stream of another kind copies each event as far as both sizes
    // allow); events that do not fit a read-only buffer are dropped and counted. Allocates nothing.
    void copyFrom(const EventBufferBase& other) noexcept;
    // Audio thread. Room for at least `wanted` events (doubling as an append does, up to what the room made
    // with the buffer holds); false when it cannot hold that many. Allocates nothing.
    bool growTo(std::uint32_t wanted) noexcept;

    // Model thread, while no block uses the buffer. Makes the room hold at least `events` events (at most
    // 65,535, the largest count), for a writer that fills past kMaxCapacity through growTo. Throws
    // BadAllocation.
    void reserveRoom(std::uint32_t events);

    // Any thread. Events dropped by full buffers since the process started (read-only buffers drop by design
    // and are not counted).
    static std::uint64_t droppedEvents() noexcept;
    // Audio thread. Counts events a writer dropped because a buffer was full.
    static void countDropped(std::uint64_t events) noexcept;

protected:
    EventBufferBase() = default;

private:
    // Model thread: the array for `initial` events and the room to grow into.
    void makeStorage(std::uint32_t initial);

    std::byte* heapArray = nullptr; // the first array while it is small, kept until the buffer goes
    std::byte* room = nullptr;      // roomEvents events on zero pages, or null for a read-only buffer
    std::uint16_t roomEvents = 0;   // kMaxCapacity (fewer for kinds of very large events) or as reserved
};

// The buffer of event class T; the kind's identity only.
template <class T>
class EventBuffer : public EventBufferBase {
public:
    EventBuffer() = default;
    T& operator[](std::uint32_t index) noexcept { return event<T>(index); }
    const T& operator[](std::uint32_t index) const noexcept { return event<T>(index); }
};

} // namespace engine
