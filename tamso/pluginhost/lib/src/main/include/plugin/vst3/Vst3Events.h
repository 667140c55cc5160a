#pragma once

// The VST 3 event interfaces the host implements for a plug-in, declared from
// the format's public description (only what the host touches): FUnknown and
// IEventList in their virtual-table order, the 48-byte Event, and the result
// codes and interface ids of the non-COM ABI used outside Windows.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plugin::vst3 {

using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using uint8 = std::uint8_t;
using tresult = std::int32_t;
using TUID = char[16];

inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
inline constexpr tresult kNoInterface = -1;

// An interface id from its four 32-bit words, each high byte first (the
// byte order of the non-COM ABI).
struct InterfaceId {
    char bytes[16];
    constexpr InterfaceId(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
        : bytes{static_cast<char>(l1 >> 24), static_cast<char>(l1 >> 16), static_cast<char>(l1 >> 8),
                static_cast<char>(l1),       static_cast<char>(l2 >> 24), static_cast<char>(l2 >> 16),
                static_cast<char>(l2 >> 8),  static_cast<char>(l2),       static_cast<char>(l3 >> 24),
                static_cast<char>(l3 >> 16), static_cast<char>(l3 >> 8),  static_cast<char>(l3),
                static_cast<char>(l4 >> 24), static_cast<char>(l4 >> 16), static_cast<char>(l4 >> 8),
                static_cast<char>(l4)}
    {
    }
    bool matches(const TUID iid) const { return std::memcmp(bytes, iid, 16) == 0; }
};

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
    static constexpr InterfaceId iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};

protected:
    ~FUnknown() = default;
};

enum EventTypes : uint16 {
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
};

enum DataTypes : uint32 {
    kMidiSysEx = 0,
};

enum NoteExpressionTypeIDs : uint32 {
    kVolumeTypeID = 0,
    kPanTypeID = 1,
    kTuningTypeID = 2,
    kBrightnessTypeID = 5,
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};

struct Event {
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        unsigned char space[24]; // the union's full size in the format
    };
};

static_assert(sizeof(Event) == 48 && offsetof(Event, noteOn) == 24);

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
    static constexpr InterfaceId iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};

protected:
    ~IEventList() = default;
};

// Controller numbers of the MIDI mapping beyond the 128 control changes.
enum ControllerNumbers : int16 {
    kAfterTouch = 128,
    kPitchBend = 129,
};

using ParamID = uint32;
using ParamValue = double;

} // namespace plugin::vst3
