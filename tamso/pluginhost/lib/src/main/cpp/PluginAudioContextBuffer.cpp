/*
 * Collects the MIDI and sysex events of a block into the VstEvents list that VST2 plug-ins take.
 * The event records are copied into two growing arrays, and the list points into those arrays in
 * the order of adding. Both growing steps therefore have to keep the list valid: grow() corrects
 * the pointers when an array moves, and reserve() enlarges the list itself. clear() resets the
 * counts and keeps the memory for the next block.
 */
#include "plugin/PluginAudioContextBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace plugin {

using namespace vst2;

namespace {

// The fixed 32 bytes hold the fields ahead of the pointers, so even a capacity of 0 gives a block
// whose counts can be read.
std::size_t blockBytes(std::uint64_t capacity)
{
    return static_cast<std::size_t>(capacity) * sizeof(VstEvent*) + 32;
}

} // namespace

PluginAudioContextBuffer::PluginAudioContextBuffer()
{
    // The memory must be zeroed: reserve() calls grow(), which reads numEvents before anything
    // else has set it.
    block = static_cast<VstEvents*>(std::calloc(1, blockBytes(0)));
    if (!block) {
        throw std::bad_alloc();
    }
    reserve(INITIAL_CAPACITY);
}

PluginAudioContextBuffer::PluginAudioContextBuffer(PluginAudioContextBuffer&& other) noexcept
    : capacity(other.capacity), block(other.block), midi(other.midi), sysex(other.sysex)
{
    // The source keeps null pointers, on which its destructor's free() calls do nothing.
    other.capacity = 0;
    other.block = nullptr;
    other.midi = {};
    other.sysex = {};
}

PluginAudioContextBuffer::~PluginAudioContextBuffer()
{
    std::free(block);
    std::free(midi.records);
    std::free(sysex.records);
}

// Plain addresses are kept because the old pointer may not be used once realloc has moved the
// array. An event at 0x1020 in an array that goes from 0x1000 to 0x5000 is then found at 0x5020;
// events of the other array fall outside the range and stay.
template <class Record>
void PluginAudioContextBuffer::grow(Storage<Record>& storage, std::size_t room)
{
    const auto oldStart = reinterpret_cast<std::uintptr_t>(storage.records);
    const std::uintptr_t oldEnd = oldStart + storage.count * sizeof(Record);
    auto* moved = static_cast<Record*>(std::realloc(storage.records, room * sizeof(Record)));
    if (!moved) {
        throw std::bad_alloc();
    }
    storage.records = moved;
    storage.room = room;
    const auto newStart = reinterpret_cast<std::uintptr_t>(moved);
    if (newStart == oldStart) {
        return;
    }
    // The listed events of this storage moved with it: follow them.
    for (std::int32_t i = 0; i < block->numEvents; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(block->events[i]);
        if (address >= oldStart && address < oldEnd) {
            block->events[i] = reinterpret_cast<VstEvent*>(newStart + (address - oldStart));
        }
    }
}

void PluginAudioContextBuffer::reserve(std::uint64_t n)
{
    if (n < capacity) {
        return;
    }
    auto* grown = static_cast<VstEvents*>(std::realloc(block, blockBytes(n)));
    if (!grown) {
        throw std::bad_alloc();
    }
    block = grown;
    capacity = n;
    if (midi.room < n) {
        grow(midi, static_cast<std::size_t>(n));
    }
    if (sysex.room < INITIAL_SYSEX_ROOM) {
        grow(sysex, INITIAL_SYSEX_ROOM);
    }
}

void PluginAudioContextBuffer::clear()
{
    block->numEvents = 0;
    block->reserved = 0;
    midi.count = 0;
    sysex.count = 0;
}

// Grows after the write, so a free entry is there for the next call: with a capacity of 8, the
// eighth event fills the list and makes it 16.
void PluginAudioContextBuffer::list(VstEvent* event)
{
    block->events[block->numEvents++] = event;
    if (static_cast<std::uint64_t>(block->numEvents) >= capacity) {
        reserve(2 * capacity);
    }
}

void PluginAudioContextBuffer::addMidiEvent(const VstMidiEvent& event)
{
    if (midi.count == midi.room) {
        grow(midi, 2 * midi.room);
    }
    VstMidiEvent* stored = &midi.records[midi.count++];
    std::memcpy(stored, &event, sizeof event);
    list(reinterpret_cast<VstEvent*>(stored));
}

void PluginAudioContextBuffer::addSysexEvent(const VstMidiSysexEvent& event)
{
    if (sysex.count == sysex.room) {
        grow(sysex, 2 * sysex.room);
    }
    VstMidiSysexEvent* stored = &sysex.records[sysex.count++];
    std::memcpy(stored, &event, sizeof event);
    list(reinterpret_cast<VstEvent*>(stored));
}

} // namespace plugin
