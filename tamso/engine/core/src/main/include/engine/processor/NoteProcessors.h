#pragma once
// Processors that filter, mute and switch note streams without leaving a note hanging: whatever they let
// through they track, so that every note-on they pass is matched by a note-off.
//
// - NoteFilterProcessor passes the notes inside a key and velocity range (or, inverted, outside them) and lets
//   subclasses rewrite events; it remembers the key it sent for each passed note, so the note-off and the
//   note's expressions follow the rewritten key.
// - NoteMuteProcessor passes or blocks the stream by a switch; blocking releases every sounding note, and it
//   follows the sustain pedal so a pedal held through a mute is let up.
// - NoteSwitchProcessor passes one of two streams by a selector; a change of selection releases every note.
//
// Threads: built on the model side (not real-time; throw BadAllocation); run on the audio thread. Only the
// filter's list of passed notes may grow there, past 128 notes held at once.

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/event/Events.h"
#include "engine/event/NoteTracker.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <vector>

namespace engine {

class EventBufferBase;

class NoteFilterProcessor : public DynamicPortsProcessor {
public:
    struct ActiveNote {
        std::int32_t channel;   // of the note as sent
        std::int32_t inputKey;
        std::int32_t outputKey;
        double tuning = 0.0;    // the note's own tuning in semitones, for filters that re-pitch notes
    };

    NoteFilterProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;

    virtual void dispatchInputEvent(const NoteEvent& event);
    virtual void handleNoteOn(const NoteEvent& event);
    virtual void handleNoteOff(const NoteEvent& event);
    virtual void handleOtherEvent(const NoteEvent& event);
    virtual void handleMidiEvent(const NoteEvent& event);
    virtual NoteEvent mapNoteOn(const NoteEvent& event) { return event; }
    // The key replaced by the output key of the first passed note with the event's key as input key.
    virtual NoteEvent mapFollowingEvent(const NoteEvent& event);
    virtual NoteEvent mapMidiEvent(const NoteEvent& event) { return event; }
    virtual NoteEvent mapOtherEvent(const NoteEvent& event) { return mapFollowingEvent(event); }

    // The block routine: the output cleared, then every input event to its handler in order.
    void dispatchInputEvents(const Context* context);

    // One passed note per key and channel fits without a retrigger; past that the oldest is ended early, so the
    // list never grows on the audio thread.
    static constexpr std::size_t kMaxActiveNotes = 128 * 16;

    std::vector<ActiveNote> activeNotes;
    std::int32_t keyLow = 0;
    std::int32_t keyHigh = 127;
    std::int32_t velocityLow = 0;
    std::int32_t velocityHigh = 127;
    bool invertRange = false;

protected:
    void send(const NoteEvent& event);
};

class NoteMuteProcessor : public FixedPortsProcessor<NoteMuteProcessor, 2, 1> {
public:
    static constexpr uint kInvertMessage = 0;

    NoteMuteProcessor();
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void processMessage(uint id, const Arguments* arguments) override;
    void inportConnected(uint index) override;
    bool isInportOptional(uint index) override { return index == 1; }
    void processBlock(const Context* context);

    EventInport noteInport;
    DiscreteParameterInport switchInport;
    EventOutport noteOutport;
    bool releasePending = false;
    bool invert = false;
    bool defaultOn = true;
    // What the last block left in the output: nothing. With nothing held and no notes coming in, a block
    // could only write that again, so it neither reads the switch nor touches the output.
    bool outputEmpty = false;
    NoteTracker tracker; // last: an idle block reads only its first line
};

class NoteSwitchProcessor : public DynamicPortsProcessor {
public:
    NoteSwitchProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void inportConnected(uint index) override;
    // Whether input 0 or 1 is selected in this block (any input while the selection changes).
    bool isInputActive(uint index) const noexcept;
    void processBlock(const Context* context);

    NoteTracker tracker;
    bool releasePending = false;

private:
    std::int32_t selection(std::int32_t index) const noexcept;
    bool boolSelector = false;
};

// What the mute and the switch do with one passed event; the mute also follows the sustain pedal.
void trackNoteEvent(NoteTracker& tracker, const NoteEvent& event, EventBufferBase& out, bool followPedal);
// One note-off (time 0, velocity 1) per held key, channel by channel, key by key; with `pedalUp` a
// pedal-up message for every channel whose pedal is down. The tracker is cleared.
void releaseAllNotes(NoteTracker& tracker, EventBufferBase& out, bool pedalUp);

} // namespace engine
