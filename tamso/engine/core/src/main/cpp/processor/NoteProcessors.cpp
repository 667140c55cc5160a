/*
 * Filters, mutes and switches note streams without leaving notes sounding. The filter lists the
 * notes it has sent, with input and output key, so that later events reach the key that sounds.
 * The mute and the switch share a tracker of held keys: trackNoteEvent updates it while forwarding
 * events, and releaseAllNotes ends the held notes when the gate closes or the source changes. In
 * these two, the release has to precede the block's new events, or it would cut notes that have
 * just begun.
 */
#include "engine/processor/NoteProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"

#include <algorithm>
#include <bit>

namespace engine {

namespace {

NoteEvent noteOff(time_fx1616 time, std::int32_t channel, std::int32_t key, float velocity) {
    NoteEvent off{};
    off.time = time;
    off.type = NoteEvent::noteOff;
    off.channel = channel;
    off.key = key;
    off.velocity = velocity;
    return off;
}

void append(EventBufferBase& out, const NoteEvent& event) { out.append(event); }

} // namespace

// ---- tracking shared by the mute and the switch ----

void trackNoteEvent(NoteTracker& tracker, const NoteEvent& event, EventBufferBase& out, bool followPedal) {
    // These two kinds are forwarded before the key check, as they do not address a single key.
    switch (event.type) {
    case NoteEvent::midiMessage: {
        // The MIDI bytes are packed into noteId, status lowest. 0x7F40B0 reads as status 0xB0
        // (control change, channel 0), controller 64 (sustain pedal) and value 127, so the pedal
        // is down; values from 64 count as down.
        const auto word = std::uint32_t(event.noteId);
        const std::uint32_t status = word & 0xFF;
        if (followPedal && (status & 0xF0) == 0xB0 && ((word >> 8) & 0x7F) == 64)
            tracker.setPedal(std::int32_t(status & 0x0F), ((word >> 16) & 0x7F) >= 64);
        append(out, event);
        return;
    }
    case NoteEvent::releaseAllVoices:
        append(out, event);
        return;
    default:
        break;
    }
    // Keys and channels outside the event contract never index the tracker.
    if (!NoteTracker::valid(event.channel, event.key))
        return;
    switch (event.type) {
    case NoteEvent::noteOn:
        // A key struck again while held gets a note-off first. The tracker already has it as held,
        // so its state stays.
        if (tracker.isHeld(event.channel, event.key))
            append(out, noteOff(event.time, event.channel, event.key, event.velocity));
        else
            tracker.noteOn(event.channel, event.key);
        append(out, event);
        return;
    case NoteEvent::noteOff:
        // The matching note-on was not forwarded or the note has already been released, so the
        // note-off is dropped.
        if (!tracker.isHeld(event.channel, event.key))
            return;
        append(out, event);
        tracker.noteOff(event.channel, event.key);
        return;
    default:
        // Other events of a key pass just while that key is held.
        if (tracker.isHeld(event.channel, event.key))
            append(out, event);
        return;
    }
}

void releaseAllNotes(NoteTracker& tracker, EventBufferBase& out, bool pedalUp) {
    // A closed gate releases every block; with nothing held there is nothing to send, and clearing would only
    // write zeros over zeros (dirtying the tracker's lines for the caches to write back).
    if (!tracker.holdsNotes())
        return;
    for (std::int32_t channel = 0; channel < 16; ++channel) {
        if (!tracker.anyHeld(channel))
            continue;
        // A channel's 128 keys sit in two 64-bit words. The loop takes the lowest set bit and
        // clears it with bits & (bits - 1); bit 5 of the second word is key 64 + 5 = 69. The
        // note-offs carry time 0, the start of the block.
        for (std::int32_t half = 0; half < 2; ++half)
            for (std::uint64_t bits = tracker.held[channel][half]; bits != 0; bits &= bits - 1)
                append(out, noteOff(0, channel, half * 64 + std::countr_zero(bits), 1.0f));
    }
    if (pedalUp)
        for (std::int32_t channel = 0; channel < 16; ++channel)
            if (tracker.isPedalDown(channel)) {
                NoteEvent up{};
                up.type = NoteEvent::midiMessage;
                up.channel = channel;
                // Packs a sustain pedal message with value 0; for channel 3 this is 0x40B3.
                up.noteId = std::int32_t(0xB0u | std::uint32_t(channel) | (64u << 8));
                append(out, up);
            }
    // Comes last, as the loops above read the held keys and pedals.
    tracker.clear();
}

// ---- filter ----

NoteFilterProcessor::NoteFilterProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
    // handleNoteOn removes a note before the list would exceed this size, so adding notes does not
    // allocate during processing.
    activeNotes.reserve(kMaxActiveNotes);
}

ProcessableAndProcessFunc NoteFilterProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &NoteFilterProcessor::dispatchInputEvents);
}

void NoteFilterProcessor::send(const NoteEvent& event) {
    static_cast<EventOutport*>(outports[0])->getBuffer()->append(event);
}

void NoteFilterProcessor::dispatchInputEvents(const Context*) {
    // Cleared once per block, since the handlers append to it through send.
    static_cast<EventOutport*>(outports[0])->getBuffer()->clear();
    const EventBufferBase* in = static_cast<EventInport*>(inports[0])->getEvents();
    if (!in)
        return;
    for (std::uint32_t i = 0; i < in->count; ++i)
        dispatchInputEvent(in->event<NoteEvent>(i));
}

void NoteFilterProcessor::dispatchInputEvent(const NoteEvent& event) {
    switch (event.type) {
    case NoteEvent::noteOn:
        handleNoteOn(event);
        break;
    case NoteEvent::noteOff:
        handleNoteOff(event);
        break;
    case NoteEvent::midiMessage:
        handleMidiEvent(event);
        break;
    default:
        handleOtherEvent(event);
        break;
    }
}

void NoteFilterProcessor::handleNoteOn(const NoteEvent& event) {
    const NoteEvent mapped = mapNoteOn(event);
    // Cuts to a whole MIDI velocity: 0.5 x 127 = 63.5 becomes 63. The range test uses the mapped
    // key and velocity, not the incoming ones.
    const std::int32_t velocity = std::clamp(std::int32_t(mapped.velocity * 127.0f), 0, 127);
    const bool inside = mapped.key >= keyLow && mapped.key <= keyHigh && velocity >= velocityLow &&
                        velocity <= velocityHigh;
    // Normally drops notes outside the range; with invertRange set, drops those inside it.
    if (inside == invertRange)
        return;
    if (activeNotes.size() == kMaxActiveNotes) {
        // Full: the oldest note ends now, so no note the list forgets is left sounding; its own note-off, when it
        // comes, finds nothing and is dropped.
        NoteEvent off{};
        off.time = event.time;
        off.type = NoteEvent::noteOff;
        off.channel = activeNotes.front().channel;
        off.key = activeNotes.front().outputKey;
        off.noteId = -1;
        activeNotes.erase(activeNotes.begin());
        send(off);
    }
    send(mapped);
    // Keeps the incoming key for finding the note again and the mapped key for ending it. The
    // channel comes from the mapped note but is later compared with the incoming one, so mapNoteOn
    // must keep the channel for the two to match.
    activeNotes.push_back({mapped.channel, event.key, mapped.key});
}

// The note-off takes the key its own note was sent with (matched by key and channel), so two notes of one key
// on two channels each end with the key they were sent with.
void NoteFilterProcessor::handleNoteOff(const NoteEvent& event) {
    const auto match = std::find_if(activeNotes.begin(), activeNotes.end(), [&](const ActiveNote& note) {
        return note.inputKey == event.key && note.channel == event.channel;
    });
    // No entry means the note was filtered out or already ended.
    if (match == activeNotes.end())
        return;
    NoteEvent off = event;
    // Read before the erase, which invalidates match.
    off.key = match->outputKey;
    activeNotes.erase(match);
    send(off);
}

void NoteFilterProcessor::handleOtherEvent(const NoteEvent& event) {
    // Events for a note that was filtered out are dropped too; releaseAllVoices passes regardless,
    // as it is not tied to one note.
    const bool sounding = std::any_of(activeNotes.begin(), activeNotes.end(), [&](const ActiveNote& note) {
        return note.inputKey == event.key && note.channel == event.channel;
    });
    if (!sounding && event.type != NoteEvent::releaseAllVoices)
        return;
    send(mapOtherEvent(event));
}

void NoteFilterProcessor::handleMidiEvent(const NoteEvent& event) { send(mapMidiEvent(event)); }

// Matches by key alone, so with the same key on two channels the oldest entry decides. A key
// without an entry stays as it is.
NoteEvent NoteFilterProcessor::mapFollowingEvent(const NoteEvent& event) {
    NoteEvent mapped = event;
    const auto match = std::find_if(activeNotes.begin(), activeNotes.end(),
                                    [&](const ActiveNote& note) { return note.inputKey == event.key; });
    if (match != activeNotes.end())
        mapped.key = match->outputKey;
    return mapped;
}

// ---- mute ----

NoteMuteProcessor::NoteMuteProcessor() : noteOutport(port_type::kNoteEvents, 32) {
    setPorts({&noteInport, &switchInport}, {&noteOutport});
}

ProcessableAndProcessFunc NoteMuteProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &NoteMuteProcessor::processBlock);
}

void NoteMuteProcessor::processMessage(uint id, const Arguments* arguments) {
    if (id == kInvertMessage)
        invert = arguments->getBool(0);
}

void NoteMuteProcessor::inportConnected(uint index) {
    // The former source's note-offs will no longer arrive, so the notes it started must be ended
    // in the next block.
    if (index == 0)
        releasePending = true;
}

void NoteMuteProcessor::processBlock(const Context*) {
    const EventBufferBase* in = noteInport.getEvents();
    // Open or closed, pending release or not: with nothing held and nothing coming in there is nothing to send,
    // and the output already says so.
    if ((in == nullptr || in->count == 0) && outputEmpty && !tracker.holdsNotes()) {
        releasePending = false;
        return;
    }
    EventBufferBase& out = *noteOutport.getBuffer();
    out.clear();
    bool on = defaultOn;
    // The last switch event decides for the whole block; without one, defaultOn applies.
    if (const EventBufferBase* switches = switchInport.getEvents(); switches && switches->count > 0)
        on = switches->event<BoolEvent>(switches->count - 1u).value;
    // Closed when the switch is off, or when it is on and invert is set.
    if (on == invert) {
        releaseAllNotes(tracker, out, true);
        releasePending = false;
    } else {
        // Releases first, so the old source's note-offs stand before the new source's notes.
        if (releasePending)
            releaseAllNotes(tracker, out, true);
        releasePending = false;
        if (in != nullptr)
            for (std::uint32_t i = 0; i < in->count; ++i)
                trackNoteEvent(tracker, in->event<NoteEvent>(i), out, true);
    }
    outputEmpty = out.count == 0;
}

// ---- switch ----

NoteSwitchProcessor::NoteSwitchProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
    // Tells selection how to read the selector's events, as boolean or integer.
    boolSelector = layout->inportTypes.size() > 2 && layout->inportTypes[2] == port_type::kBoolValues;
}

ProcessableAndProcessFunc NoteSwitchProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &NoteSwitchProcessor::processBlock);
}

void NoteSwitchProcessor::inportConnected(uint index) {
    DynamicPortsProcessor::inportConnected(index);
    // Inports 0 and 1 carry notes. Connecting the selector does not itself ask for a release.
    if (index <= 1)
        releasePending = true;
}

// Falls back to input 1 without a selector event or with a negative index. Otherwise the index
// must be below the event count.
std::int32_t NoteSwitchProcessor::selection(std::int32_t index) const noexcept {
    const EventBufferBase* selector = static_cast<DiscreteParameterInport*>(inports[2])->getEvents();
    if (!selector || selector->count == 0 || index < 0)
        return 1;
    const auto at = std::uint32_t(index);
    return boolSelector ? std::int32_t(selector->event<BoolEvent>(at).value) : selector->event<IntEvent>(at).value;
}

bool NoteSwitchProcessor::isInputActive(uint index) const noexcept {
    const EventBufferBase* selector = static_cast<DiscreteParameterInport*>(inports[2])->getEvents();
    // Several events mean the selection may change within the block, so both inputs count as
    // active.
    if (selector && selector->count > 1)
        return true;
    const std::int32_t selected = selection(selector ? std::int32_t(selector->count) - 1 : -1);
    // The cast turns a negative selection into a large number that matches no input.
    return std::uint32_t(selected) == index && index <= 1;
}

void NoteSwitchProcessor::processBlock(const Context*) {
    EventBufferBase& out = *static_cast<EventOutport*>(outports[0])->getBuffer();
    out.clear();
    const EventBufferBase* selector = static_cast<DiscreteParameterInport*>(inports[2])->getEvents();
    // The last selector event picks the input for the whole block; an empty selector gives index
    // -1 and so input 1.
    const std::int32_t selected = selection(selector ? std::int32_t(selector->count) - 1 : -1);
    // More than one event signals a change during the block, so notes of the former input end
    // here. The pedal is left alone, matching the false passed to trackNoteEvent below.
    if ((selector && selector->count > 1) || releasePending) {
        releaseAllNotes(tracker, out, false);
        releasePending = false;
    }
    // A selection other than 0 or 1 names no input: nothing passes.
    if (selected != 0 && selected != 1)
        return;
    if (const EventBufferBase* in = static_cast<EventInport*>(inports[std::size_t(selected)])->getEvents())
        for (std::uint32_t i = 0; i < in->count; ++i)
            trackNoteEvent(tracker, in->event<NoteEvent>(i), out, false);
}

} // namespace engine
