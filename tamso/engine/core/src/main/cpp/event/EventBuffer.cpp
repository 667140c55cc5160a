/*
 * Creates event buffers by kind code and manages their storage, growth and copying. A small array
 * starts on the heap with a larger room of zero pages reserved beside it; a large one lives in the
 * room from the start. Growth only raises the capacity inside that room, after moving the data
 * there once, so append and copyFrom never call an allocator. Events that do not fit are dropped
 * and counted in one total shared by all buffers.
 */
#include "engine/event/EventBuffer.h"

#include "engine/core/ZeroPages.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine {

namespace {

// Arrays of at least this many bytes take zero pages of their own, so a buffer costs what its blocks write,
// not its capacity: most note buffers (64 events, 3 KB) never see a note, and one that does costs a page.
// Arrays made one after another get neighbouring pages, which the system keeps as one mapping.
constexpr std::uint64_t kPagedBytes = 2048;
// The most a buffer reserves to grow into: kMaxCapacity events of up to 512 bytes (every fixed kind).
constexpr std::uint64_t kRoomBytes = std::uint64_t(EventBufferBase::kMaxCapacity) * 512;

std::atomic<std::uint64_t> dropped{0};

template <class T>
EventBufferBase* make() {
    return new EventBuffer<T>();
}

// A buffer object of the kind of `code`, without its array; null for a code without a kind.
EventBufferBase* makeOfKind(std::uint32_t code) {
    if (code & 0x8000u)
        return (code & ~0x1FFFFu) == 0 ? make<Event>() : nullptr;
    switch (code) {
    case 8: return make<Event>();
    case 9: return make<FloatEvent>();
    case 10: return make<ArrayEvent<float, 2>>();
    case 11: return make<MidiEvent>();
    case 12: return make<NoteEvent>();
    case 13: case 25: return make<IntEvent>();
    case 14: return make<NoteTriggerEvent>();
    case 15: return make<ArrayEvent<double, 2>>();
    case 16: return make<ArrayEvent<double, 5>>();
    case 17: return make<InterpolatedAutomationEvent<float>>();
    case 18: return make<AutomationEvent<int>>();
    case 19: return make<AutomationEvent<bool>>();
    case 20: return make<AutomationEvent<TimeSignatureValue>>();
    case 21: case 22: return make<ClipEvent>();
    case 23: return make<SequencerNoteEvent>();
    case 26: return make<BoolEvent>();
    case 27: return make<BiquadEvent>();
    case 28: return make<PointerEvent<void>>();
    case 29: return make<TimeSignatureEvent>();
    default: return nullptr;
    }
}

} // namespace

std::uint16_t EventBufferBase::elementSizeOf(std::uint32_t code) noexcept {
    // The low 15 bits are a payload size, to which 4 bytes are added before rounding up to 8:
    // 0x8005 gives 5 + 4 = 9, hence 16. Bits above bit 16 make the code invalid.
    if (code & 0x8000u)
        return (code & ~0x1FFFFu) == 0 ? std::uint16_t(((code & 0x7FFFu) + 4 + 7) / 8 * 8) : 0;
    // Has to cover the same codes as makeOfKind: a kind that can be made but has size 0 would
    // divide by zero in makeStorage.
    switch (code) {
    case 8: case 9: case 11: case 13: case 14: case 19: case 25: case 26: return 8;
    case 10: case 17: case 18: case 28: return 16;
    case 15: return 24;
    case 29: return 32;
    case 20: return 40;
    case 12: case 16: case 27: return 48;
    case 23: return 88;
    case 21: case 22: return 104;
    default: return 0;
    }
}

EventBufferBase* EventBufferBase::create(std::uint32_t code, std::uint16_t capacity) {
    EventBufferBase* buffer = makeOfKind(code);
    if (!buffer)
        return nullptr;
    buffer->elementSize = elementSizeOf(code);
    if (capacity > kMaxCapacity)
        capacity = std::uint16_t(kMaxCapacity);
    try {
        buffer->makeStorage(capacity);
    } catch (...) {
        // The destructor releases whatever makeStorage had already stored in the object.
        delete buffer;
        throw;
    }
    return buffer;
}

std::byte* EventBufferBase::allocateData(std::uint64_t bytes) {
    if (bytes >= kPagedBytes)
        return static_cast<std::byte*>(allocateZeroPages(std::size_t(bytes)));
    auto* memory = static_cast<std::byte*>(alignedAllocate(bytes, 32));
    std::memset(memory, 0, bytes);
    return memory;
}

void EventBufferBase::freeData(std::byte* data, std::uint64_t bytes) noexcept {
    if (!data)
        return;
    // The size alone tells which allocator was used, so it has to be the size given to
    // allocateData.
    if (bytes >= kPagedBytes)
        freeZeroPages(data, std::size_t(bytes));
    else
        alignedFree(data);
}

EventBufferBase::~EventBufferBase() {
    // The data pointer is not freed itself, as it only refers to heapArray or room. After growth
    // heapArray is no longer used but stays allocated until here.
    alignedFree(heapArray);
    freeZeroPages(room, std::size_t(roomEvents) * elementSize);
}

void EventBufferBase::makeStorage(std::uint32_t initial) {
    capacity = std::uint16_t(initial);
    dataSize = std::uint64_t(initial) * elementSize;
    if (initial == 0)
        return;
    // Elements above 512 bytes get a room for fewer events, so the byte limit holds: 1024-byte
    // elements get half of kMaxCapacity. The lower bound of 1 keeps the room from being empty.
    const std::uint32_t fitting = std::uint32_t(std::max<std::uint64_t>(kRoomBytes / elementSize, 1));
    roomEvents = std::uint16_t(std::max(initial, std::min(kMaxCapacity, fitting)));
    // For example, 64 events of 8 bytes take 512 bytes and start on the heap, while 64 of 48 bytes
    // take 3072 and go directly into the room.
    if (dataSize < kPagedBytes) {
        heapArray = allocateData(dataSize);
        data = heapArray;
    }
    if (roomEvents > initial || !heapArray) {
        try {
            room = static_cast<std::byte*>(allocateZeroPages(std::size_t(roomEvents) * elementSize));
        } catch (...) {
            alignedFree(heapArray);
            // Cleared because create deletes the buffer after this throw, and the destructor would
            // free the array a second time.
            heapArray = nullptr;
            data = nullptr;
            throw;
        }
        if (!heapArray)
            data = room;
    } else {
        // The heap array already has the largest size allowed, so there is no room and growTo will
        // refuse.
        roomEvents = 0;
    }
}

bool EventBufferBase::growTo(std::uint32_t wanted) noexcept {
    if (wanted <= capacity)
        return true;
    if (!room || wanted > roomEvents)
        return false;
    // Doubling keeps repeated appends cheap: a full buffer of 64 asked for 65 grows to 128, or to
    // roomEvents if that is less.
    const std::uint32_t grown = std::min<std::uint32_t>(std::max<std::uint32_t>(std::uint32_t(capacity) * 2, wanted),
                                                         roomEvents);
    // True only for the first growth out of the heap array; later ones extend in place without
    // copying.
    if (data != room) {
        if (count > 0)
            std::memcpy(room, data, std::size_t(count) * elementSize);
        data = room;
    }
    capacity = std::uint16_t(grown);
    dataSize = std::uint64_t(grown) * elementSize;
    return true;
}

void EventBufferBase::reserveRoom(std::uint32_t events) {
    // Limited to 65535 because roomEvents has 16 bits, and to twice the usual byte limit. Only the
    // room grows here; the capacity stays as it is until growTo raises it.
    events = std::min<std::uint64_t>({events, 65535, std::max<std::uint64_t>(2 * kRoomBytes / elementSize, 1)});
    if (events <= roomEvents || capacity == 0)
        return;
    // Allocated before anything is changed, so a throw leaves the buffer as it was.
    auto* grown = static_cast<std::byte*>(allocateZeroPages(std::size_t(events) * elementSize));
    if (data == room) {
        if (count > 0)
            std::memcpy(grown, data, std::size_t(count) * elementSize);
        data = grown;
    }
    // The old size is still in roomEvents here, so the update has to come after this call.
    freeZeroPages(room, std::size_t(roomEvents) * elementSize);
    room = grown;
    roomEvents = std::uint16_t(events);
}

std::uint64_t EventBufferBase::droppedEvents() noexcept { return dropped.load(std::memory_order_relaxed); }

void EventBufferBase::countDropped(std::uint64_t events) noexcept {
    // Relaxed order is enough for a plain tally that publishes no other data.
    dropped.fetch_add(events, std::memory_order_relaxed);
}

std::byte* EventBufferBase::append() noexcept {
    if (count >= capacity) {
        // A buffer created without capacity rejects events without counting them as dropped.
        if (capacity == 0)
            return nullptr;
        if (count >= kMaxCapacity || !growTo(std::uint32_t(count) + 1)) {
            countDropped(1);
            return nullptr;
        }
    }
    // The slot is not cleared, so it may hold bytes of an earlier event until the caller writes
    // it.
    return at(count++);
}

void EventBufferBase::copyFrom(const EventBufferBase& other) noexcept {
    // Growth may be refused or fall short, so the copy is cut to the capacity actually reached:
    // 100 events into a buffer stuck at 64 copy 64 and count 36 as dropped.
    if (other.count >= capacity && other.capacity > capacity)
        growTo(std::min<std::uint32_t>(other.capacity, roomEvents));
    std::uint16_t copied = other.count < capacity ? other.count : capacity;
    if (copied < other.count)
        countDropped(other.count - copied);
    if (other.elementSize == elementSize) {
        if (copied > 0)
            std::memcpy(data, other.data, std::size_t(copied) * elementSize);
    } else {
        // Kinds of different sizes (a stream read as another kind): never read or write past an element.
        std::size_t bytes = std::min(elementSize, other.elementSize);
        for (std::uint16_t i = 0; i < copied; ++i) {
            std::memcpy(at(i), other.at(i), bytes);
            // Going from 8-byte to 16-byte elements, the upper 8 bytes become zero instead of
            // keeping old contents; in the other direction nothing is left to clear.
            std::memset(at(i) + bytes, 0, elementSize - bytes);
        }
    }
    count = copied;
}

} // namespace engine
