#pragma once
// The event kinds that travel in event buffers, selected by port type code. Every kind starts with the time
// stamp: the position within the block in 1/256 frame (frame = stamp >> 8); kCarriedOver (the smallest int32)
// marks an event in force from before the block and sorts before every other stamp.
//
//   8 Event  9 FloatEvent  10 ArrayEvent<float,2>  11 MidiEvent  12 NoteEvent  13, 25 IntEvent
//   14 NoteTriggerEvent  15 ArrayEvent<double,2>  16 ArrayEvent<double,5>  17 InterpolatedAutomationEvent<float>
//   18 AutomationEvent<int>  19 AutomationEvent<bool>  20 AutomationEvent<TimeSignatureValue>  21, 22 ClipEvent
//   23 SequencerNoteEvent  26 BoolEvent  27 BiquadEvent  28 PointerEvent<void>  29 TimeSignatureEvent
//   0x8000 + n: n payload bytes of a DSP program's own, (n + 4) rounded up to 8 bytes per event.

#include <cstddef>
#include <cstdint>

namespace engine {

using time_fx1616 = std::int32_t;
inline constexpr time_fx1616 kCarriedOver = INT32_MIN;
// Stamp of a frame index.
constexpr time_fx1616 frameToTime(std::int32_t frame) noexcept { return time_fx1616(std::uint32_t(frame) << 8); }

// Beat time: signed 64-bit quarter notes with 32 fractional bits.
using BeatTime = std::int64_t;

struct Event {
    time_fx1616 time;
    std::uint32_t payload;
};

struct FloatEvent {
    time_fx1616 time;
    float value;
};

struct IntEvent {
    time_fx1616 time;
    std::int32_t value;
};

struct BoolEvent {
    time_fx1616 time;
    bool value;
};

template <class T, std::size_t N>
struct alignas(8) ArrayEvent {
    time_fx1616 time;
    T values[N];
};

// Bits 0-7 status, 8-14 data byte 1, 16-22 data byte 2, 24-30 the message class (0 plain MIDI, 1 per-channel
// pitch, 4 per-channel timbre, 5 per-channel pressure).
struct MidiEvent {
    time_fx1616 time;
    std::uint32_t word;

    std::uint8_t status() const noexcept { return std::uint8_t(word); }
    std::uint8_t data1() const noexcept { return std::uint8_t((word >> 8) & 0x7F); }
    std::uint8_t data2() const noexcept { return std::uint8_t((word >> 16) & 0x7F); }
    std::uint8_t messageClass() const noexcept { return std::uint8_t((word >> 24) & 0x7F); }
};

struct NoteEvent {
    enum Type : std::int32_t {
        noteOn = 0,
        noteOff = 1,
        pitchExpression = 2,
        gainExpression = 3,
        panExpression = 4,
        timbreExpression = 5,
        pressureExpression = 6,
        midiMessage = 7,
        releaseAllVoices = 8,
        dataEvent = 11,
        endVoice = 14,
    };
    time_fx1616 time;
    std::int32_t type;
    std::int32_t channel;    // 0..15
    std::int32_t key;        // 0..127
    float velocity;          // note on/off: 0..1; expressions: the value
    std::int32_t stack;      // on/off: bits 0-7 stack index, 8-15 stack size; expressions: ramp frames
    std::int32_t noteId;     // -1 when the source has none; type 7: the MIDI word
    float expression[4];
    float extra;
};

struct NoteTriggerEvent {
    time_fx1616 time;
    std::uint8_t gate; // 1 on, 0 off
    std::uint8_t key;
    std::uint8_t velocity; // 0..127
    std::uint8_t channel;
};

// A filter coefficient set, normalised by a0; rampLength 0 jumps.
struct BiquadEvent {
    time_fx1616 time;
    std::int32_t rampLength;
    double a1, a2, b0, b1, b2;
};

template <class T>
struct PointerEvent {
    time_fx1616 time;
    T* pointer;
};

// A time signature taking effect at `position` (32.32 quarter notes). `signature` packs four 6-bit numerator
// groups (bits 26-31, 20-25, 14-19, 8-13; the numerator is their sum), the denominator exponent (bits 4-7,
// 2 = quarter notes) and the grid (2^(bits 0-2), x1.5 when bit 3 is set).
struct TimeSignature {
    std::int64_t position;
    std::uint32_t signature;

    // 4/4, grid 16.
    static constexpr std::uint32_t kDefaultSignature = (4u << 26) | (2u << 4) | 4u;

    std::uint32_t numerator() const noexcept {
        return ((signature >> 26) & 63) + ((signature >> 20) & 63) + ((signature >> 14) & 63) + ((signature >> 8) & 63);
    }
    std::uint32_t denominatorExponent() const noexcept { return (signature >> 4) & 15; }
    // The grid value times two (so that the 1.5 factor stays whole).
    std::uint32_t doubledGrid() const noexcept {
        std::uint32_t grid = 2u << (signature & 7);
        return (signature & 8) ? grid * 3 / 2 : grid;
    }
    // Numerator 1..99, denominator 2, 4, 8 or 16, grid 8, 12, 16, 24, 32 or 48 and a multiple of the
    // denominator.
    bool isValid() const noexcept;
    // The bar length in 32.32 beat time: numerator x 2^34 / 2^(denominator exponent).
    std::int64_t getBarDuration() const noexcept;
    // Both have the same valid signature and their positions differ by whole bars.
    static bool isWholeBarsApart(const TimeSignature& a, const TimeSignature& b) noexcept;
};

// The value record of a time-signature value stream: the signature and its position, 8 further bytes and a
// flag.
struct TimeSignatureValue {
    TimeSignature timeSignature;
    std::uint64_t extra;
    bool flag;

    // {position 0, 4/4 grid 16, 0, false}.
    static const TimeSignatureValue kDefault;
};

// The default automation point: it carries no shape of its own.
struct AutomationPoint {
    std::int64_t first;
    std::int32_t second;
    std::int64_t third;

    static const AutomationPoint kDefault; // {0, -1, 0}
};

template <class T>
struct alignas(8) AutomationEvent {
    time_fx1616 time;
    T value;
    std::int32_t data; // automation data of the sequencers
};

template <>
struct AutomationEvent<bool> {
    time_fx1616 time;
    bool value;
};

template <>
struct AutomationEvent<TimeSignatureValue> {
    time_fx1616 time;
    TimeSignatureValue value;
};

template <class T>
struct alignas(8) InterpolatedAutomationEvent {
    time_fx1616 time;
    T value;
    std::uint8_t interpolation[8]; // the automation sequencer's own
};

// The command record of a track's playback chain (kind 22): which clip or lane starts, stops, loops or moves,
// where in the arrangement and in the content, and with which fades. Each consumer accepts its own subset of
// kinds. Positions and lengths are 32.32 quarter-note beats.
struct alignas(8) ClipEvent {
    enum Kind : std::int32_t {
        startClip = 0,
        stopClip = 1,
        loopPassStarts = 2,
        loopPassEnds = 3,
        contentTimeSignatureChanges = 4,
        startArrangement = 5,
        stopArrangement = 6,
        backToArrangement = 7,
        relocateWhileStopped = 8,
        startSlotRecording = 9,
        stopSlotRecording = 10,
        contentChanged = 11,
        contentStarts = 12,
        fadeOutSlot = 13,
    };

    time_fx1616 time;
    std::int64_t position;        // arrangement position of the event
    std::int64_t contentPosition; // where in the clip content or timeline to start
    std::int64_t fadeInLength;    // the clip sequencer's starts: the fade-in length; else 0
    std::int64_t offset;          // launches: content starts this long after the event; stops: fade-out begins
    std::int64_t fade;            // fade length
    void* node;                   // the clip-event node, slot node or timeline
    TimeSignature timeSignature;  // {0, unset} when none
    double timeSignatureExtra;
    std::uint8_t timeSignatureFlag;
    std::int32_t kind;
    std::int32_t slot;            // playback slot, 0 or 1
    std::int32_t seed;
    std::int32_t loopIteration;
    std::uint8_t flags[3];        // [1]: arrangement playback; [2]: a loop pass overlapping an early audio pass
};

// The sequencer kinds: their payload belongs to the sequencers that write and read them; the sizes bind.
struct alignas(8) SequencerNoteEvent {
    time_fx1616 time;
    std::uint8_t payload[84];
};

struct alignas(8) TimeSignatureEvent {
    time_fx1616 time;
    TimeSignature timeSignature;
    std::uint8_t payload[8];
};

static_assert(sizeof(Event) == 8 && sizeof(FloatEvent) == 8 && sizeof(IntEvent) == 8 && sizeof(BoolEvent) == 8);
static_assert(sizeof(ArrayEvent<float, 2>) == 16 && sizeof(ArrayEvent<double, 2>) == 24);
static_assert(sizeof(ArrayEvent<double, 5>) == 48 && sizeof(MidiEvent) == 8 && sizeof(NoteEvent) == 48);
static_assert(sizeof(NoteTriggerEvent) == 8 && sizeof(BiquadEvent) == 48 && sizeof(PointerEvent<void>) == 16);
static_assert(sizeof(InterpolatedAutomationEvent<float>) == 16 && sizeof(AutomationEvent<int>) == 16);
static_assert(sizeof(AutomationEvent<bool>) == 8 && sizeof(AutomationEvent<TimeSignatureValue>) == 40);
static_assert(sizeof(ClipEvent) == 104 && sizeof(SequencerNoteEvent) == 88 && sizeof(TimeSignatureEvent) == 32);
static_assert(offsetof(BiquadEvent, a1) == 8 && offsetof(NoteEvent, expression) == 28);

} // namespace engine
