/*
 * Collects the input events of one block for a CLAP plug-in and stores the events the plug-in
 * sends back. Both directions copy events into growing byte arenas and refer to them by offset,
 * since growth may move the bytes. For each block beginBlock comes first, then the add calls, then
 * mergeEvents if timed events were added; without it the input list shows only what addEvent
 * stored. The C callback tables find their way back to the object through ctx.
 */
#include "plugin/ClapEventContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plugin {

using namespace clap;

namespace {

constexpr std::size_t INPUT_ARENA_BYTES = 4096;
constexpr std::size_t OUTPUT_ARENA_BYTES = 24576;

// The alignment must be a power of two for the mask to work: 13 aligned to 8 gives 20 & ~7 = 16.
std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Makes the arena hold at least `needed` bytes, doubling its capacity.
void ensureCapacity(unsigned char*& bytes, std::size_t& capacity, std::size_t needed)
{
    if (needed <= capacity) {
        return;
    }
    // The floor of 64 keeps the doubling from starting at 0, where it would never end. From 4096,
    // a need of 9000 grows to 16384.
    std::size_t grown = std::max<std::size_t>(capacity, 64);
    while (grown < needed) {
        grown *= 2;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(bytes, grown));
    // A failed realloc leaves the old block valid, so the arena's pointer and capacity change only
    // after success.
    if (!moved) {
        throw std::bad_alloc();
    }
    bytes = moved;
    capacity = grown;
}

ClapEventContext& self(const void* ctx)
{
    return *static_cast<ClapEventContext*>(const_cast<void*>(ctx));
}

} // namespace

ClapEventContext::ClapEventContext()
{
    input.bytes = static_cast<unsigned char*>(std::malloc(INPUT_ARENA_BYTES));
    output.bytes = static_cast<unsigned char*>(std::malloc(OUTPUT_ARENA_BYTES));
    if (!input.bytes || !output.bytes) {
        std::free(input.bytes);
        std::free(output.bytes);
        throw std::bad_alloc();
    }
    input.capacity = INPUT_ARENA_BYTES;
    output.capacity = OUTPUT_ARENA_BYTES;
    for (auto& window : windows) {
        window.reserve(64);
    }
    inOrder.reserve(256);
    merged.reserve(512);
    outputOffsets.reserve(512);

    // The tables store this object's address, so they work only while it stays at that address.
    inputEvents.ctx = this;
    inputEvents.size = [](const clap_input_events* list) { return self(list->ctx).inputSize(); };
    inputEvents.get = [](const clap_input_events* list, std::uint32_t index) {
        return self(list->ctx).inputGet(index);
    };
    outputView.ctx = this;
    outputView.size = [](const clap_input_events* list) { return self(list->ctx).outputSize(); };
    outputView.get = [](const clap_input_events* list, std::uint32_t index) {
        return self(list->ctx).outputGet(index);
    };
    outputEvents.ctx = this;
    outputEvents.try_push = [](const clap_output_events* list, const clap_event_header* event) {
        return self(list->ctx).tryPush(event);
    };
    nonAllocatingOutputEvents.ctx = this;
    nonAllocatingOutputEvents.try_push = [](const clap_output_events* list, const clap_event_header* event) {
        return self(list->ctx).tryPushWithoutAllocating(event);
    };
}

ClapEventContext::~ClapEventContext()
{
    std::free(input.bytes);
    std::free(output.bytes);
}

// Resets the lists and arenas but keeps their memory, so later blocks can reuse it. Event pointers
// handed out earlier must not be used after this.
void ClapEventContext::beginBlock()
{
    for (auto& window : windows) {
        window.clear();
    }
    inOrder.clear();
    merged.clear();
    outputOffsets.clear();
    input.used = 0;
    output.used = 0;
    mergedMark = false;
}

std::uint32_t ClapEventContext::store(const clap_event_header& event)
{
    const std::size_t size = event.size;
    const std::size_t start = alignUp(input.used, 4);
    ensureCapacity(input.bytes, input.capacity, start + size);
    std::memset(input.bytes + start, 0, size);
    std::memcpy(input.bytes + start, &event, size);
    input.used = start + size;
    return static_cast<std::uint32_t>(start);
}

void ClapEventContext::addEvent(const clap_event_header& event)
{
    inOrder.push_back(store(event));
}

void ClapEventContext::addTimedEvent(const clap_event_header& event)
{
    // Times beyond the last window are put into it, so no event is dropped here.
    const std::uint32_t window = std::min<std::uint32_t>(event.time / WINDOW_FRAMES, WINDOW_COUNT - 1);
    windows[window].push_back(store(event));
}

const clap_event_header* ClapEventContext::inputAt(std::uint32_t offset) const
{
    return reinterpret_cast<const clap_event_header*>(input.bytes + offset);
}

// Goes window by window: the window's timed events come first, then the in-order events that start
// before its end, with no sorting by time inside a window. Events must reach addEvent in ascending
// time, because the first one past the window stops the inner loop. With frames at 2 *
// WINDOW_FRAMES only windows 0 and 1 are visited. The sources stay intact, so merging can be
// repeated.
void ClapEventContext::mergeEvents(std::int32_t frames)
{
    mergedMark = true;
    merged.clear();
    std::size_t next = 0;
    for (int j = 0; j < WINDOW_COUNT && static_cast<std::int64_t>(j) * WINDOW_FRAMES < frames; ++j) {
        merged.insert(merged.end(), windows[j].begin(), windows[j].end());
        const bool last = j == WINDOW_COUNT - 1;
        const std::uint32_t end = static_cast<std::uint32_t>(j + 1) * WINDOW_FRAMES;
        // The final window has no upper limit and takes all in-order events that are left.
        while (next < inOrder.size() && (last || inputAt(inOrder[next])->time < end)) {
            merged.push_back(inOrder[next++]);
        }
    }
}

std::uint32_t ClapEventContext::inputSize() const
{
    return static_cast<std::uint32_t>(mergedMark ? merged.size() : inOrder.size());
}

const clap_event_header* ClapEventContext::inputGet(std::uint32_t index) const
{
    const std::vector<std::uint32_t>& list = mergedMark ? merged : inOrder;
    return index < list.size() ? inputAt(list[index]) : nullptr;
}

bool ClapEventContext::fitsOutput(const clap_event_header* event) const
{
    // A plug-in's event shorter than its own header cannot be stored whole.
    return event && event->size >= sizeof(clap_event_header) && event->size <= MAX_OUTPUT_EVENT_SIZE;
}

std::uint32_t ClapEventContext::placeOutput(const clap_event_header* event, std::size_t start)
{
    const std::uint32_t size = event->size;
    std::memset(output.bytes + start, 0, size);
    outputOffsets.push_back(static_cast<std::uint32_t>(start));
    std::memcpy(output.bytes + start, event, size);
    reinterpret_cast<clap_event_header*>(output.bytes + start)->size = size;
    output.used = start + size;
    return static_cast<std::uint32_t>(start);
}

bool ClapEventContext::tryPush(const clap_event_header* event)
{
    if (!fitsOutput(event)) {
        return false;
    }
    if (outputOffsets.size() == outputOffsets.capacity()) {
        outputOffsets.reserve(2 * outputOffsets.capacity());
    }
    const std::size_t start = alignUp(output.used, 8);
    ensureCapacity(output.bytes, output.capacity, start + event->size);
    placeOutput(event, start);
    return true;
}

// Refuses where tryPush would grow the offset list or the arena. With a capacity of 24576 and
// 24550 bytes used, an event starts at 24552; 32 bytes would end at 24584, so it is turned away.
bool ClapEventContext::tryPushWithoutAllocating(const clap_event_header* event)
{
    if (!fitsOutput(event) || outputOffsets.size() == outputOffsets.capacity()) {
        return false;
    }
    const std::size_t start = alignUp(output.used, 8);
    if (start + event->size > output.capacity) {
        return false;
    }
    placeOutput(event, start);
    return true;
}

// The pointer holds only until a later push grows the arena or beginBlock lets its bytes be
// reused.
const clap_event_header* ClapEventContext::outputGet(std::uint32_t index) const
{
    return index < outputOffsets.size() ? reinterpret_cast<const clap_event_header*>(output.bytes + outputOffsets[index])
                                        : nullptr;
}

} // namespace plugin
