#include "engine/event/EventBuffer.h"

#include "engine/core/ZeroPages.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Arrays of at least this many bytes take zero pages of their own, so a buffer costs what its blocks write,
// not its capacity: most note buffers (64 events, 3 KB) never see a note, and one that does costs a page.
// Arrays made one after another get neighbouring pages, which the system keeps as one mapping.
constexpr std::uint64_t kPagedBytes = 2048;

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
    if (code & 0x8000u)
        return (code & ~0x1FFFFu) == 0 ? std::uint16_t(((code & 0x7FFFu) + 4 + 7) / 8 * 8) : 0;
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
        buffer->reallocate(capacity);
    } catch (...) {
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
    if (bytes >= kPagedBytes)
        freeZeroPages(data, std::size_t(bytes));
    else
        alignedFree(data);
}

EventBufferBase::~EventBufferBase() { freeData(data, dataSize); }

void EventBufferBase::reallocate(std::uint32_t newCapacity) {
    std::uint64_t bytes = std::uint64_t(newCapacity) * elementSize;
    std::byte* grown = nullptr;
    if (bytes > 0) {
        grown = allocateData(bytes);
        std::uint64_t kept = std::min<std::uint64_t>(bytes, std::uint64_t(count) * elementSize);
        if (kept > 0)
            std::memcpy(grown, data, kept);
    }
    freeData(data, dataSize);
    data = grown;
    dataSize = bytes;
    capacity = std::uint16_t(newCapacity);
    if (count > capacity)
        count = capacity;
}

std::byte* EventBufferBase::append() {
    if (count >= capacity) {
        if (capacity == 0 || capacity >= kMaxCapacity)
            return nullptr;
        reallocate(std::min<std::uint32_t>(std::uint32_t(capacity) * 2, kMaxCapacity));
    }
    return at(count++);
}

void EventBufferBase::copyFrom(const EventBufferBase& other) {
    if (other.count >= capacity && other.capacity > capacity)
        reallocate(other.capacity);
    std::uint16_t copied = other.count < capacity ? other.count : capacity;
    if (other.elementSize == elementSize) {
        if (copied > 0)
            std::memcpy(data, other.data, std::size_t(copied) * elementSize);
    } else {
        // Kinds of different sizes (a stream read as another kind): never read or write past an element.
        std::size_t bytes = std::min(elementSize, other.elementSize);
        for (std::uint16_t i = 0; i < copied; ++i) {
            std::memcpy(at(i), other.at(i), bytes);
            std::memset(at(i) + bytes, 0, elementSize - bytes);
        }
    }
    count = copied;
}

} // namespace engine
