#pragma once

// The conversion of a VST 3 plug-in's output events into the engine's event
// records, never trusting them: channels above 15 and pitches outside 0-127
// drop the event, velocities and pressures are limited to 0..1 (a NaN is
// reported and becomes 0), expressions need a note the plug-in started and a
// known type, controllers other than 0-129 are dropped. The notes the plug-in
// started with an id are kept in a table of 64.
//
// Audio thread; allocates nothing (only a fault's report builds its text).

#include <cstdint>

#include "base/core/String.h"
#include "plugin/PluginEventRecords.h"
#include "plugin/vst3/Vst3Interfaces.h"

namespace plugin::vst3 {

enum class Vst3OutputFault { noteOnPitch, noteOnVelocity, noteOffPitch, noteOffVelocity, pressurePitch, pressureValue };

// Receives the faults of the plug-in's output.
class Vst3OutputFaultSink {
public:
    virtual ~Vst3OutputFaultSink() = default;
    virtual void reportOutputFault(Vst3OutputFault fault, const base::core::String& message) = 0;
};

// The notes the plug-in started with an id: up to 64; a note beyond them
// stays unrecorded, so its expressions are dropped.
class Vst3NoteIdTable {
public:
    static constexpr std::int32_t CAPACITY = 64;
    void add(int32 noteId, int16 channel, int16 pitch);
    // Every entry of that channel and pitch; removal moves the last entry into the gap.
    void remove(int16 channel, int16 pitch);
    bool find(int32 noteId, int16& channel, int16& pitch) const;
    std::int32_t size() const { return count; }

private:
    struct Entry {
        int32 noteId;
        int16 channel;
        int16 pitch;
    };
    Entry entries[CAPACITY] = {};
    std::int32_t count = 0;
};

// A value in a fault's text: "%g", with ".0" when that has no point.
base::core::String vst3NumberText(double value);

// Appends the engine records of events to out from count on while count is
// below capacity, offsets limited to 0 .. lastOffset; returns the new count.
std::int32_t convertVst3OutputEvents(const Event* events, std::int32_t eventCount, PluginEventRecord* out,
                                     std::int32_t count, std::int32_t capacity, std::int32_t lastOffset,
                                     Vst3NoteIdTable& notes, Vst3OutputFaultSink& faults);

} // namespace plugin::vst3
