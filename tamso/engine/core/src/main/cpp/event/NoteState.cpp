#include "engine/event/NoteState.h"

#include <cstring>

namespace engine {

bool NoteState::isEmpty() const noexcept {
    if (channelMarks != 0)
        return false;
    for (int c = 0; c < 16; ++c) {
        if ((held[c][0] | held[c][1] | marked[c][0] | marked[c][1]) != 0)
            return false;
    }
    return true;
}

void NoteState::track(const NoteEvent& event) noexcept {
    if (!isNoteInRange(event))
        return;
    const bool mark = (channelMarks >> event.channel) & 1;
    if (event.type == NoteEvent::noteOn) {
        setKeyBit(held, event.channel, event.key, true);
        setKeyBit(marked, event.channel, event.key, mark);
    } else if (event.type == NoteEvent::noteOff && testKeyBit(held, event.channel, event.key)) {
        setKeyBit(held, event.channel, event.key, false);
        setKeyBit(marked, event.channel, event.key, mark);
    }
}

void NoteState::trackAll(const EventBufferBase& notes) noexcept {
    for (std::uint32_t i = 0; i < notes.count; ++i)
        track(notes.event<NoteEvent>(i));
}

std::uint32_t NoteState::appendReleases(EventBufferBase& output) const {
    std::uint32_t appended = 0;
    for (std::int32_t channel = 0; channel < 16; ++channel) {
        for (std::int32_t word = 0; word < 2; ++word) {
            std::uint64_t bits = held[channel][word];
            while (bits != 0) {
                const std::int32_t key = word * 64 + __builtin_ctzll(bits);
                bits &= bits - 1;
                std::byte* slot = output.append();
                if (slot == nullptr)
                    continue;
                std::memset(slot, 0, output.elementSize);
                NoteEvent& off = *reinterpret_cast<NoteEvent*>(slot);
                off.type = NoteEvent::noteOff;
                off.channel = channel;
                off.key = key;
                off.velocity = 0.5f;
                ++appended;
            }
        }
    }
    return appended;
}

void sortNotesByTime(EventBufferBase& notes) noexcept {
    // Insertion sort: the blocks are short and mostly ordered already (each source is ordered), so this is
    // linear in the common case; it is stable because only strictly smaller times move forward.
    const std::uint32_t size = notes.elementSize;
    alignas(32) std::byte held[256];
    if (size > sizeof(held))
        return;
    for (std::uint32_t i = 1; i < notes.count; ++i) {
        const time_fx1616 time = notes.timeAt(i);
        if (!(time < notes.timeAt(i - 1)))
            continue;
        std::memcpy(held, notes.at(i), size);
        std::uint32_t j = i;
        while (j > 0 && time < notes.timeAt(j - 1))
            --j;
        std::memmove(notes.at(j + 1), notes.at(j), std::size_t(i - j) * size);
        std::memcpy(notes.at(j), held, size);
    }
}

} // namespace engine
