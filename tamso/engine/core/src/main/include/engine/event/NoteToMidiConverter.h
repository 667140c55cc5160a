#pragma once
// engine::NoteToMidiConverter turns note event streams back into MIDI-style output for a destination that
// speaks MIDI or per-note expressions: plain MIDI with polyphonic key pressure, per-note expressions, or MPE
// (every sounding note on a member channel of its own, its expressions as channel messages). The base holds the
// conversion for 16 channels; an owner answers a few questions (mode, channels, input events) and receives the
// result through the output hooks. Times given to the hooks are frames within the block.
//
// Note-ons and note-offs wait in a record list until the events of their frame are read, so that expressions
// stamped with a note-on reach its ramps before the note leaves. Expression ramps are rendered once per block
// and only changed values go out.
//
// Per-key ramps (per-note and plain modes) come from a fixed pool of ramp sets bound to a key while it sounds or
// while expressions for it are pending, instead of a table for all 16 x 128 keys (megabytes of mostly idle
// rings). A key that finds the pool empty still plays; only its expressions are dropped.
//
// Audio thread only, inside the owner's block routine; never allocates after construction.

#include "engine/event/Events.h"
#include "engine/event/NoteExpressionRamp.h"

#include <cstdint>
#include <memory>

namespace engine {

class EventBufferBase;
struct Context;

class NoteToMidiConverter {
public:
    static constexpr std::int32_t kChannels = 16;
    static constexpr std::int32_t kDeferredRecords = 256;
    static constexpr std::int32_t kKeyRampSets = 256;

    // Expression kinds given to sendNoteExpression.
    enum ExpressionKind : std::uint8_t { gainKind = 0, panKind = 1, pitchKind = 2, timbreKind = 3, pressureKind = 4 };

    NoteToMidiConverter();
    NoteToMidiConverter(const NoteToMidiConverter&) = delete;
    NoteToMidiConverter& operator=(const NoteToMidiConverter&) = delete;
    virtual ~NoteToMidiConverter();

    // velocity 1..127; default: sendMidi (0x90 + channel, key, velocity).
    virtual void sendNoteOn(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key,
                            std::int32_t velocity);
    // velocity 0..127; default: sendMidi (0x80 + channel, key, velocity).
    virtual void sendNoteOff(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key,
                             std::int32_t velocity);
    // Default: all sound off (controller 120) on the channel.
    virtual void sendReleaseAll(std::int32_t time, std::int32_t noteId, std::int32_t channel, std::int32_t key);
    virtual void sendMidi(std::int32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    virtual void sendNoteExpression(std::int32_t time, std::uint8_t kind, std::int32_t noteId, std::uint16_t channel,
                                    std::uint16_t key, float value) = 0;
    virtual void sendData(std::int32_t time, const void* data, std::int32_t size) = 0;
    virtual bool usesNoteExpressions() = 0;
    virtual bool isMpe() = 0;
    virtual bool isChannelEnabled(std::int32_t channel) = 0;
    // The note events for `channel`, or null; sets *filterByChannel when events of other channels are to be
    // skipped.
    virtual const EventBufferBase* getInputEvents(std::int32_t channel, bool* filterByChannel) = 0;
    virtual bool shouldReleaseNotes(std::int32_t channel);
    virtual void endConvert();

    // One call per block. Keys above 127 and channels outside 0..15 stop the process ("Illegal state: ").
    void convert(const Context& context);

    std::int32_t pitchBendRange = 48; // semitones; sent by the MPE set-up
    bool initialised = false;

private:
    enum Mode { plain, perNote, mpe };

    struct Record {
        std::int32_t frame;
        std::int32_t type;
        std::int32_t channel;
        std::int32_t key;
        float velocity; // or the expression value
        std::int32_t noteId;
    };

    // Ramps of an MPE member channel: pitch, pan, timbre, pressure.
    struct MpeChannel {
        std::int8_t key = -1; // -1: free
        std::int8_t sourceChannel = -1;
        NoteExpressionRamp ramps[4];
        std::int32_t lastBend;     // before the range division; kNothingSent when none
        std::int32_t lastTimbre;   // -1 when nothing was sent
        std::int32_t lastPressure; // -1 when nothing was sent
    };

    // The five ramps of one key (indexed by note event type - 2) and what was last sent of each.
    struct KeyRamps {
        std::int16_t channel = -1; // -1: free
        std::int16_t key = -1;
        NoteExpressionRamp ramps[5];
        float lastSent[5];
        std::int32_t lastKeyPressure;
    };

    void setUpMpe();
    void renderExpressions(std::int32_t length, Mode mode);
    void sendMpeExpressions(std::int32_t time, std::int32_t channel);
    void readEvents(std::int32_t channel, Mode mode);
    void defer(const Record& record, Mode mode);
    void sendDeferred(Mode mode);
    void sendRecord(const Record& record, Mode mode);
    void feedRamp(NoteExpressionRamp& ramp, const NoteEvent& event, std::int32_t frame);
    std::int32_t assignMemberChannel(std::int32_t channel, std::int32_t key) const;
    std::int32_t findMemberChannel(std::int32_t channel, std::int32_t key) const;
    void resetMpeChannel(MpeChannel& member);
    KeyRamps* keyRamps(std::int32_t channel, std::int32_t key, bool acquire);
    void resetKeyRamps(KeyRamps& set);
    void releaseSilentKeyRamps();

    std::uint64_t _activeNotes[kChannels][2] = {};
    MpeChannel _mpe[kChannels];
    std::unique_ptr<KeyRamps[]> _keyRamps;       // kKeyRampSets
    std::int16_t _keyRampIndex[kChannels][128]; // -1: none bound
    std::int16_t _freeKeyRamps[kKeyRampSets];
    std::int32_t _freeKeyRampCount = 0;
    Record _deferred[kDeferredRecords];
    std::int32_t _deferredCount = 0;
};

} // namespace engine
