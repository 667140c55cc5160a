#pragma once
// engine::MidiToNoteConverter turns MIDI messages (plug-ins' MIDI output and other MIDI sources) into note
// events: it tracks which notes are on, turns per-channel expression messages into per-note expressions for
// every sounding note of the channel, and spreads each expression change over `rampFrames` frames, queueing
// the exact final value for the end of the ramp in a ring of deferred values.
//
// engine::NoteInputFilter filters and remaps the channel of a note stream, turns MIDI pitch bend into per-note
// pitch expressions, and releases every sounding note on request.
//
// Both are plain members of their owners and run inside the owners' block routines on the audio thread; they
// allocate only through the output buffers' own growth.

#include "engine/event/Events.h"

#include <cstdint>

namespace engine {

class EventBufferBase;
class EventOutport;
struct Context;

class MidiToNoteConverter {
public:
    static constexpr std::int32_t kRingSize = 256;

    struct Pending {
        std::int32_t stamp;
        std::int32_t type;
        std::int32_t channel;
        std::int32_t key;
        float value;
        bool cancelled;
    };

    // One MIDI message at its stamp; channel messages that are no note or expression go to `passThrough`'s
    // buffer as type-7 note events (dropped when it is null).
    void processMidiMessage(EventOutport* passThrough, const MidiEvent& event);
    void noteOn(time_fx1616 time, std::int32_t channel, std::int32_t key, float velocity);
    // Appends the expression now (ramped over rampFrames unless immediate) and, unless immediate, defers its
    // exact final value to the end of the ramp. When the ring is full, its oldest value is sent at `time` first,
    // so no note is left short of its target.
    void queueNoteExpression(time_fx1616 time, std::int32_t type, std::int32_t channel, std::int32_t key, float value,
                             bool immediate);
    void releaseAll(time_fx1616 time, std::int32_t channel, std::int32_t key);
    // Sends what falls due in the block, restores time order, rebases what stays queued, unbinds the output.
    void endBlock(const Context* context);

    std::uint64_t activeNotes[16][2] = {};
    float channelPitch[16] = {};
    float channelTimbre[16] = {};
    float channelPressure[16] = {};
    EventBufferBase* output = nullptr;
    std::int32_t readIndex = 0;
    std::int32_t writeIndex = 0;
    Pending pending[kRingSize] = {};
    std::int32_t rampFrames = 0;
    bool needsSort = false;

private:
    void append(const NoteEvent& event);
    void flushUpTo(std::int32_t frame);
    void sendFinal(const Pending& entry, time_fx1616 time);
};

struct NoteInputFilterSettings {
    bool convertPitchBend = false;
    std::int32_t bendRangeDown = 0; // semitones, negative (a bend to the bottom multiplies by its negation)
    std::int32_t bendRangeUp = 0;
    std::int32_t channelFilter = -1; // -1 = every channel
    std::int32_t channelRemap = -1;  // -1 = keep the channel
    bool releaseRequested = false;
};

class NoteInputFilter {
public:
    // Keys above 127 and channels outside 0..15 stop the process ("Illegal state: ").
    void processEvent(NoteInputFilterSettings& settings, EventBufferBase& output, const NoteEvent& event);
    // When a release is requested: a note-off (time 0, velocity 0.5) for every sounding key, channel by channel
    // and key by key; then the state is cleared and the request reset. Owners call it before the block's events.
    void releaseAllNotes(NoteInputFilterSettings& settings, EventBufferBase& output);

    std::uint64_t activeNotes[16][2] = {};
    std::uint64_t heldNotes[16][2] = {};
    std::uint32_t holdChannels = 0;
    float lastBend = 0.0f;
};

} // namespace engine
