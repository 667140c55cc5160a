#pragma once

// The fixed-size records through which plug-in events, parameter changes and
// the transport state cross between the engine and a plug-in, in memory the
// engine and a plug-in host process share. Packed, little-endian x86-64; the
// layouts are the same in both processes, so every size and offset is fixed
// here and checked at compile time. Bytes a record kind does not use are
// undefined.

#include <cstddef>
#include <cstdint>

namespace plugin {

enum class PluginEventType : std::uint16_t {
    MidiMessage = 0,
    SysEx = 1,
    NoteOn = 2,
    NoteOff = 3,
    NoteChoke = 4,
    NoteEnd = 5,
    NoteExpression = 6,
    ParameterValue = 7,
    ParameterGesture = 8,
};

// Kind of a NoteExpression record.
enum class NoteExpressionKind : std::uint8_t {
    Volume = 0,     // gain factor 0 to 4
    Pan = 1,        // -1 to 1
    Tuning = 2,     // semitones, -120 to 120
    Brightness = 3, // -1 to 1
    Pressure = 4,   // 0 to 1
};

#pragma pack(push, 1)

struct PluginEventRecord {
    std::uint16_t type;           // PluginEventType
    std::uint16_t sampleOffset;   // within the block
    double musicalPosition;       // beats; on input events only
    union {
        struct {
            std::uint8_t status;
            std::uint8_t data1;
            std::uint8_t data2;
        } midi;
        struct {
            std::uint8_t bytes[16];
            std::uint8_t length;
        } sysex;
        // NoteOn, NoteOff (value: velocity 0 to 1), NoteChoke, NoteEnd,
        // NoteExpression (value and kind). Channel and key -1: all.
        struct {
            std::int32_t noteId;
            std::int16_t channel;
            std::int16_t key;
            float value;
            std::uint8_t expressionKind;
        } note;
        struct {
            std::uint32_t parameterId;
            std::int32_t parameterIndex;
            double value;
            std::uint32_t flags; // bit 0: may be recorded as automation
        } parameterValue;
        struct {
            std::uint32_t parameterId;
            std::int32_t parameterIndex;
            std::uint8_t begin;
        } parameterGesture;
        std::uint8_t raw[20];
    };
};

struct PluginParameterChangeRecord {
    static constexpr std::uint16_t ECHO_MARK = 0x8000;
    static constexpr std::uint16_t OFFSET_MASK = 0x7FFF;

    float value;                  // normalized 0 to 1, or a modulation amount -1 to 1
    std::uint16_t parameterIndex; // in the instance's parameter list
    std::uint16_t offsetAndEcho;  // bits 0-14 sample offset; bit 15 the echo mark
    std::uint8_t modulation;      // 1: modulation amount
    std::int32_t noteId;          // -1: none
    std::int8_t key;              // -1: all
    std::int8_t channel;          // -1: all
};

struct PluginTransportInfo {
    double sampleRate;
    double tempo;
    double positionInBeats;
    double positionInSeconds;
    double systemTimeNanos;
    double barStartInBeats;
    std::int32_t barNumber;
    double loopStartInBeats;
    double loopEndInBeats;
    double loopStartInSeconds;
    double loopEndInSeconds;
    std::int32_t inputLatency;
    std::int32_t outputLatency;
    std::uint64_t positionInSamples;
    std::uint32_t flags;
    std::uint16_t timeSignatureNumerator;
    std::uint16_t timeSignatureDenominator;
    std::uint16_t reserved;
    std::uint8_t padding[2];
    std::int16_t firstExtensionValue;  // -1: absent
    std::int16_t secondExtensionValue; // -1: absent
};

#pragma pack(pop)

static_assert(sizeof(PluginEventRecord) == 32);
static_assert(offsetof(PluginEventRecord, sampleOffset) == 2);
static_assert(offsetof(PluginEventRecord, musicalPosition) == 4);
static_assert(offsetof(PluginEventRecord, midi) == 12);
static_assert(offsetof(PluginEventRecord, sysex.length) == 28);
static_assert(offsetof(PluginEventRecord, note.channel) == 16);
static_assert(offsetof(PluginEventRecord, note.key) == 18);
static_assert(offsetof(PluginEventRecord, note.value) == 20);
static_assert(offsetof(PluginEventRecord, note.expressionKind) == 24);
static_assert(offsetof(PluginEventRecord, parameterValue.value) == 20);
static_assert(offsetof(PluginEventRecord, parameterValue.flags) == 28);
static_assert(offsetof(PluginEventRecord, parameterGesture.begin) == 20);

static_assert(sizeof(PluginParameterChangeRecord) == 15);
static_assert(offsetof(PluginParameterChangeRecord, parameterIndex) == 4);
static_assert(offsetof(PluginParameterChangeRecord, offsetAndEcho) == 6);
static_assert(offsetof(PluginParameterChangeRecord, modulation) == 8);
static_assert(offsetof(PluginParameterChangeRecord, noteId) == 9);
static_assert(offsetof(PluginParameterChangeRecord, key) == 13);
static_assert(offsetof(PluginParameterChangeRecord, channel) == 14);

static_assert(sizeof(PluginTransportInfo) == 116);
static_assert(offsetof(PluginTransportInfo, barNumber) == 48);
static_assert(offsetof(PluginTransportInfo, loopStartInBeats) == 52);
static_assert(offsetof(PluginTransportInfo, inputLatency) == 84);
static_assert(offsetof(PluginTransportInfo, positionInSamples) == 92);
static_assert(offsetof(PluginTransportInfo, flags) == 100);
static_assert(offsetof(PluginTransportInfo, timeSignatureNumerator) == 104);
static_assert(offsetof(PluginTransportInfo, reserved) == 108);
static_assert(offsetof(PluginTransportInfo, firstExtensionValue) == 112);
static_assert(offsetof(PluginTransportInfo, secondExtensionValue) == 114);

} // namespace plugin
