/*
 * Tracks which keys are down per channel, writes note-offs for them on request, and sorts event
 * buffers by time. The state changes only through track, so events must be fed in the order they
 * happen.
 */
#include "engine/event/NoteState.h"

#include <cstring>

namespace engine {

void NoteState::track(const NoteEvent& event) noexcept {
    if (!isNoteInRange(event))
        return;
    const auto c = std::size_t(event.channel);
    const auto k = std::size_t(event.key);
    const bool mark = (channelMarks >> c) & 1;
    if (event.type == NoteEvent::noteOn) {
        held[c][k] = true;
        // Records the channel's mark as it stood at the key's last change; a note-off for a key
        // not held leaves it alone.
        marked[c][k] = mark;
    } else if (event.type == NoteEvent::noteOff && held[c][k]) {
        held[c][k] = false;
        marked[c][k] = mark;
    }
}

void NoteState::trackAll(const EventBufferBase& notes) noexcept {
    for (std::uint32_t i = 0; i < notes.count; ++i)
        track(notes.event<NoteEvent>(i));
}

// Does not clear held, so a second call releases the same keys again. The result counts only the
// slots the buffer granted.
std::uint32_t NoteState::appendReleases(EventBufferBase& output) const {
    std::uint32_t appended = 0;
    for (std::int32_t channel = 0; channel < 16; ++channel) {
        if (held[channel].none())
            continue;
        for (std::int32_t key = 0; key < 128; ++key) {
            if (!held[channel][std::size_t(key)])
                continue;
            std::byte* slot = output.append();
            if (slot == nullptr)
                continue;
            // Zeroing the whole element also sets time to 0, the start of the block.
            std::memset(slot, 0, output.elementSize);
            NoteEvent& off = *reinterpret_cast<NoteEvent*>(slot);
            off.type = NoteEvent::noteOff;
            off.channel = channel;
            off.key = key;
            off.velocity = 0.5f;
            ++appended;
        }
    }
    return appended;
}

void sortNotesByTime(EventBufferBase& notes) noexcept {
    // Insertion sort: the blocks are short and mostly ordered already (each source is ordered), so this is
    // linear in the common case; it is stable because only strictly smaller times move forward.
    const std::uint32_t size = notes.elementSize;
    alignas(32) std::byte held[256];
    // Elements too large for the scratch slot leave the buffer in its given order.
    if (size > sizeof(held))
        return;
    for (std::uint32_t i = 1; i < notes.count; ++i) {
        const time_fx1616 time = notes.timeAt(i);
        if (!(time < notes.timeAt(i - 1)))
            continue;
        std::memcpy(held, notes.at(i), size);
        std::uint32_t j = i;
        // With times 0, 10, 20, 10, the last event stops behind the first 10, so equal times keep
        // their order.
        while (j > 0 && time < notes.timeAt(j - 1))
            --j;
        std::memmove(notes.at(j + 1), notes.at(j), std::size_t(i - j) * size);
        std::memcpy(notes.at(j), held, size);
    }
}

} // namespace engine
