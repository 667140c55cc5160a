#pragma once

// PluginAudioContextBuffer: the VST 2 events of one block on one audio thread.
//
// The event block holds pointers into two record storages, one for MIDI
// events and one for system-exclusive events. Room is prepared for 512
// events of which 8 system-exclusive; within it nothing is allocated. Beyond
// it the storages and the block grow on the audio thread and keep their
// larger size; every pointer already in the block is moved along with its
// record, so each listed event stays valid.
//
// Threads: one audio thread at a time (the one processing in the context the
// buffer belongs to). No locks.

#include <cstddef>
#include <cstdint>

#include "plugin/vst2/VstEvents.h"

namespace plugin {

class PluginAudioContextBuffer {
public:
    static constexpr std::uint64_t INITIAL_CAPACITY = 512;
    static constexpr std::size_t INITIAL_SYSEX_ROOM = 8;

    // Capacity 0, then reserve(512). Throws std::bad_alloc.
    PluginAudioContextBuffer();
    PluginAudioContextBuffer(PluginAudioContextBuffer&& other) noexcept;
    PluginAudioContextBuffer& operator=(PluginAudioContextBuffer&&) = delete;
    PluginAudioContextBuffer(const PluginAudioContextBuffer&) = delete;
    ~PluginAudioContextBuffer();

    // Nothing when n is below the capacity; otherwise capacity n, the block
    // room for n pointers, the MIDI storage room for n records and the
    // system-exclusive storage room for at least 8. Throws std::bad_alloc.
    void reserve(std::uint64_t n);
    // Audio thread, at the start of a block: no events, both storages empty.
    void clear();
    // Audio thread. Stores a copy and lists it in the block; when the count
    // reaches the capacity, reserve(2 x capacity). Allocates only beyond the
    // prepared room (std::bad_alloc when that fails).
    void addMidiEvent(const vst2::VstMidiEvent& event);
    void addSysexEvent(const vst2::VstMidiSysexEvent& event);

    vst2::VstEvents* getEvents() const { return block; }
    std::int32_t getEventCount() const { return block->numEvents; }
    std::uint64_t getCapacity() const { return capacity; }

private:
    template <class Record>
    struct Storage {
        Record* records = nullptr;
        std::size_t count = 0;
        std::size_t room = 0;
    };
    template <class Record>
    void grow(Storage<Record>& storage, std::size_t room);
    void list(vst2::VstEvent* event);

    std::uint64_t capacity = 0;
    vst2::VstEvents* block = nullptr;
    Storage<vst2::VstMidiEvent> midi;
    Storage<vst2::VstMidiSysexEvent> sysex;
};

} // namespace plugin
