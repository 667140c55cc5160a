#pragma once

// The VST 2.4 event structures the host hands to a plug-in, declared from the
// format's public description (only what the host touches). Layout of the
// 64-bit ABI.

#include <cstddef>
#include <cstdint>

namespace plugin::vst2 {

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of every event.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent {
    VstInt32 type;        // kVstMidiType
    VstInt32 byteSize;    // sizeof(VstMidiEvent)
    VstInt32 deltaFrames; // sample offset in the block
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    VstInt32 type;        // kVstSysExType
    VstInt32 byteSize;    // sizeof(VstMidiSysexEvent)
    VstInt32 deltaFrames; // sample offset in the block
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// The event block: a count and the pointers; the array is longer than two
// in every block the host allocates.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16);

} // namespace plugin::vst2
