// The observers and activity LEDs: small readouts of the plain-value scheme.

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/analysis/BooleanObserverAtomNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/core/GainChangeMeterAtom.h"
#include "tmo/analysis/IntObserverAtomNode.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/analysis/PolyphonicObserverAtomNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/analysis/TriggerLedAtomNode.h"
#include "tmo/analysis/ValueLedAtomNode.h"
#include "tmo/component/VoiceStates.h"

namespace tmo::core {

namespace {

// The cast is unchecked, so the outport must be an EventOutport. Null means no events are
// available, and callers have to test for it.
const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::EventOutport*>(outport)->resolveEvents() : nullptr;
}

// The first sample of an audio input (0 for none).
float firstSampleOf(const engine::Outport* outport) noexcept
{
    // As with events, the cast needs an outport of the audio kind.
    const engine::AudioBuffer* buffer =
        outport != nullptr ? static_cast<const engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
    return buffer != nullptr ? buffer->samples()[0] : 0.0f;
}

// The current states of the voices of the root that executes `node`, one
// byte per voice (non-zero: the voice sounds); `count` 0 outside a root.
const uint8_t* voiceStatesOf(const ComponentNode& node, uint32_t& count) noexcept
{
    // Callers loop up to count, so the null returned with 0 is never read.
    count = node.voiceStates != nullptr ? node.voiceStates->voiceCount() : 0;
    return count > 0 ? node.voiceStates->current.data() : nullptr;
}

void storeInt(const SharedMemoryRecord& record, int32_t value) noexcept
{
    SharedMemoryRecordWriter(record, 4).store(0, value);
}

} // namespace

// ---- boolean observer ----

void BooleanObserverAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
        updateProcessFunc();
    }
}

void BooleanObserverAtomNode::deactivate()
{
    active = false;
    // Activity ends with a stored 0, as no process call will follow to replace an earlier true.
    SharedMemoryRecordWriter(getRecord(), 1).store(0, uint8_t(0));
}

engine::ProcessableAndProcessFunc BooleanObserverAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    return input != nullptr ? engine::ProcessableAndProcessFunc::of(this, &BooleanObserverAtomNode::process)
                            : engine::ProcessableAndProcessFunc{};
}

// Shows the first event of the chunk. Without events nothing is stored, so the last value stays
// visible.
void BooleanObserverAtomNode::process(const engine::Context*)
{
    const engine::EventBufferBase* events = eventsOf(input);
    if (events == nullptr || events->count == 0) {
        return;
    }
    const bool value = events->event<engine::BoolEvent>(0).value;
    SharedMemoryRecordWriter(getRecord(), 1).store(0, uint8_t(value ? 1 : 0));
}

// ---- integer observer ----

void IntObserverAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    // The two kinds are read differently, so the connection is sorted once here instead of in each
    // process call. At most one of the two pointers is set; disconnecting clears both.
    const bool discrete = dynamic_cast<const engine::DiscreteParameterOutport*>(outport) != nullptr;
    discreteInput = discrete ? outport : nullptr;
    eventInput = discrete ? nullptr : outport;
    updateProcessFunc();
}

void IntObserverAtomNode::deactivate()
{
    active = false;
    show(0);
}

void IntObserverAtomNode::show(int32_t value) const
{
    storeInt(getRecord(), value);
}

engine::ProcessableAndProcessFunc IntObserverAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (discreteInput != nullptr) {
        return engine::ProcessableAndProcessFunc::of(this, &IntObserverAtomNode::processDiscrete);
    }
    if (eventInput != nullptr) {
        return engine::ProcessableAndProcessFunc::of(this, &IntObserverAtomNode::processEvents);
    }
    // Nothing is connected, so the readout goes to 0 once and the node stops processing.
    show(0);
    return {};
}

void IntObserverAtomNode::processDiscrete(const engine::Context*)
{
    const engine::EventBufferBase* events = eventsOf(discreteInput);
    // A discrete input shows the first event of its buffer.
    show(events != nullptr && events->count > 0 ? events->event<engine::IntEvent>(0).value : 0);
}

void IntObserverAtomNode::processEvents(const engine::Context*)
{
    const engine::EventBufferBase* events = eventsOf(eventInput);
    // An event input shows the chunk's last event, and 0 in a chunk without events.
    show(events != nullptr && events->count > 0 ? events->event<engine::IntEvent>(events->count - 1u).value : 0);
}

// ---- note observer ----

namespace {

// Byte offsets in the record. Each key set takes 16 bytes, one bit for each of 128 keys, and the
// velocities take 128 * 4 = 512 bytes. The pitch table therefore starts at 32 + 512 = 544, and the
// timbre and pressure tables follow at steps of 512.
constexpr uint32_t kHeldKeys = 0, kEndedKeys = 16, kVelocities = 32;

// Offset of the per-key expression table of `type` (2, 5 or 6), else 0.
constexpr uint32_t expressionTable(int32_t type) noexcept
{
    switch (type) {
    case engine::NoteEvent::pitchExpression:
        return 544;
    case engine::NoteEvent::timbreExpression:
        return 1056;
    case engine::NoteEvent::pressureExpression:
        return 1568;
    default:
        return 0;
    }
}

// Sets or clears bit `key` of the two-word key set at `offset`.
void setKeyBit(const SharedMemoryRecordWriter& writer, uint32_t offset, int32_t key, bool value) noexcept
{
    // Key 70 in the set at 16 lies in the word at 16 + 8 * 1 = 24, bit 6.
    const uint32_t word = offset + 8 * uint32_t(key / 64);
    const uint64_t bit = uint64_t(1) << (key % 64);
    const uint64_t before = writer.load<uint64_t>(word);
    writer.store(word, value ? before | bit : before & ~bit);
}

} // namespace

void NoteObserverAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
        updateProcessFunc();
    }
}

void NoteObserverAtomNode::deactivate()
{
    active = false;
    held.reset();
}

void NoteObserverAtomNode::clearRecordKeys()
{
    const SharedMemoryRecordWriter writer(getRecord(), RECORD_BYTES);
    // Clears the two key sets, at 0, 8, 16 and 24; velocities and expression values stay.
    for (uint32_t offset = kHeldKeys; offset < kVelocities; offset += 8) {
        writer.store(offset, uint64_t(0));
    }
}

engine::ProcessableAndProcessFunc NoteObserverAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    // No more note-offs can arrive, so held keys would otherwise stay shown.
    if (input == nullptr) {
        clearRecordKeys();
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &NoteObserverAtomNode::process);
}

// Queues the incoming notes in a ring and applies each to the record when its delay has passed.
// Times are in 1/256 of a frame, relative to the start of the current chunk.
void NoteObserverAtomNode::process(const engine::Context* context)
{
    if (const engine::EventBufferBase* events = eventsOf(input)) {
        for (uint32_t i = 0; i < events->count; ++i) {
            const auto& event = events->event<engine::NoteEvent>(i);
            // apply() uses the key as a bit number and as a table index, so notes out of range
            // must not get into the ring.
            if (!engine::isNoteInRange(event)) {
                continue;
            }
            ring[writeIndex] = event;
            writeIndex = (writeIndex + 1) % RING_SIZE;
            // Equal indices mean empty, so the ring holds at most RING_SIZE - 1 events.
            if (writeIndex == readIndex) {
                // Full: the oldest unreleased event gives way.
                readIndex = (readIndex + 1) % RING_SIZE;
            }
        }
    }
    const int64_t frames = context->chunkLength;
    // Events before this frame are due. With absoluteDelay 0, a processing delay of 100 and chunks
    // of 64 frames, the limit is -36: an event at frame 10 waits, moves to -54 below, and is
    // applied in the next chunk.
    const int64_t releaseBelow = int64_t(absoluteDelay) - int64_t(context->totalProcessingDelay) + frames;
    // Stops at the first event that is not due, which keeps the notes in order of arrival.
    while (readIndex != writeIndex && int64_t(ring[readIndex].time >> 8) < releaseBelow) {
        apply(ring[readIndex]);
        readIndex = (readIndex + 1) % RING_SIZE;
    }
    // The waiting events are moved one chunk back, so their times fit the start of the next one.
    for (uint32_t i = readIndex; i != writeIndex; i = (i + 1) % RING_SIZE) {
        // Held at the smallest stamp rather than wrapping round to a late one.
        const int64_t moved = int64_t(ring[i].time) - frames * 256;
        ring[i].time = int32_t(moved < INT32_MIN ? INT32_MIN : moved);
    }
}

// Writes one due note to the record and keeps the held set in step with it. The key must be within
// 0 to 127. A note-on also removes the ended mark.
void NoteObserverAtomNode::apply(const engine::NoteEvent& event)
{
    const SharedMemoryRecordWriter writer(getRecord(), RECORD_BYTES);
    const int32_t key = event.key;
    switch (event.type) {
    case engine::NoteEvent::noteOn:
        held.set(size_t(key));
        setKeyBit(writer, kHeldKeys, key, true);
        setKeyBit(writer, kEndedKeys, key, false);
        writer.store(kVelocities + 4 * uint32_t(key), event.velocity);
        // A new note starts with neutral expression instead of the values left by the key's last
        // note.
        for (int32_t type : {engine::NoteEvent::pitchExpression, engine::NoteEvent::timbreExpression,
                             engine::NoteEvent::pressureExpression}) {
            writer.store(expressionTable(type) + 4 * uint32_t(key), 0.0f);
        }
        return;
    case engine::NoteEvent::noteOff:
        held.reset(size_t(key));
        setKeyBit(writer, kHeldKeys, key, false);
        return;
    case engine::NoteEvent::pitchExpression:
    case engine::NoteEvent::timbreExpression:
    case engine::NoteEvent::pressureExpression:
        // Expression events carry their value in the velocity field.
        writer.store(expressionTable(event.type) + 4 * uint32_t(key), event.velocity);
        return;
    case engine::NoteEvent::releaseAllVoices:
        held.reset(size_t(key));
        setKeyBit(writer, kHeldKeys, key, false);
        // Unlike a note-off, this also marks the key as ended, until its next note-on.
        setKeyBit(writer, kEndedKeys, key, true);
        return;
    default:
        return;
    }
}

// ---- note LED ----

void NoteLedAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
        updateProcessFunc();
    }
}

void NoteLedAtomNode::deactivate()
{
    active = false;
    clearNoteState();
}

void NoteLedAtomNode::clearNoteState()
{
    notes.clear();
    publish(0);
}

// Keeps the node's own copy in step with the record, so both should be changed here alone.
void NoteLedAtomNode::publish(int32_t value)
{
    publishedValue = value;
    storeInt(getRecord(), value);
}

engine::ProcessableAndProcessFunc NoteLedAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (input == nullptr) {
        // The note-offs for these notes can no longer come, and after a new connection they would
        // keep the LED on.
        notes.clear();
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &NoteLedAtomNode::process);
}

void NoteLedAtomNode::process(const engine::Context*)
{
    if (const engine::EventBufferBase* events = eventsOf(input)) {
        // Note-ons hold, note-offs release; other kinds and events outside
        // the MIDI ranges change nothing.
        notes.trackAll(*events);
    }
    // Lit while at least one note is held; the LED does not count notes.
    publish(notes.hasActiveNotes() ? 1 : 0);
}

// ---- trigger LED ----

void TriggerLedAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
        updateProcessFunc();
    }
}

void TriggerLedAtomNode::deactivate()
{
    active = false;
    storeInt(getRecord(), 0);
}

engine::ProcessableAndProcessFunc TriggerLedAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    return input != nullptr ? engine::ProcessableAndProcessFunc::of(this, &TriggerLedAtomNode::process)
                            : engine::ProcessableAndProcessFunc{};
}

void TriggerLedAtomNode::process(const engine::Context* context)
{
    // Read before the countdown, so that the change to on or off can be seen at the end.
    const bool wasLit = litSamples > 0.0f;
    const float frames = float(context->chunkLength);
    litSamples -= frames;
    const engine::EventBufferBase* events = eventsOf(input);
    if (events != nullptr && events->count > 0) {
        const int32_t last = events->timeAt(events->count - 1u) >> 8;
        // Stays lit for about a tenth of a second after the last event, counted from the start of
        // this chunk. At 48000 Hz, with a chunk of 64 and an event at frame 16, this gives 64 - 16
        // + 4800 = 4848. A new event restarts the time instead of adding to it.
        litSamples = frames - float(last) + float(std::floor(context->sampleRate * double(0.1f)));
    }
    const bool lit = litSamples > 0.0f;
    // The record is written just when the LED changes.
    if (lit != wasLit) {
        storeInt(getRecord(), lit ? 1 : 0);
    }
}

// ---- value LED and gain-change meter ----

ValueLedAtomNode::ValueLedAtomNode(EngineObject* atom)
    : SharedMemoryAnalysisAtomNode(atom), idleValue(dynamic_cast<GainChangeMeterAtom*>(atom) != nullptr ? 1.0f : 0.0f),
      lastValue(idleValue)
{
    // Room for the maximum is taken at once, so setChannelCount() can grow the list later without
    // allocating.
    inputs.reserve(MAX_VOICES);
    inputs.resize(1);
}

void ValueLedAtomNode::connectInport(engine::uint, const engine::Outport* outport)
{
    // The port number is ignored; a plain connection goes to the first voice.
    inputs[0] = outport;
    updateProcessFunc();
}

void ValueLedAtomNode::connectVoiceInport(uint32_t, uint32_t voice, const engine::Outport* outport)
{
    if (voice < inputs.size()) {
        inputs[voice] = outport;
        updateProcessFunc();
    }
}

void ValueLedAtomNode::setChannelCount(uint32_t count)
{
    channelCount = count;
    // There is at least one entry, which connectInport() and process() need for inputs[0]. A
    // smaller count drops the connections of the removed voices.
    const uint32_t voices = count < 1 ? 1 : count > MAX_VOICES ? MAX_VOICES : count;
    inputs.resize(voices, nullptr);
    updateProcessFunc();
}

void ValueLedAtomNode::deactivate()
{
    active = false;
    // Must match what is stored below, since process() compares new values with lastValue.
    lastValue = idleValue;
    SharedMemoryRecordWriter(getRecord(), 4).store(0, idleValue);
}

engine::ProcessableAndProcessFunc ValueLedAtomNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    for (const engine::Outport* input : inputs) {
        if (input != nullptr) {
            return engine::ProcessableAndProcessFunc::of(this, &ValueLedAtomNode::process);
        }
    }
    return {};
}

void ValueLedAtomNode::process(const engine::Context* context)
{
    // The value is for display, so chunks without a due update are skipped.
    if (!context->uiUpdateDue) {
        return;
    }
    float x = 0.0f;
    if (inputs.size() < 2) {
        if (inputs[0] == nullptr) {
            return;
        }
        x = firstSampleOf(inputs[0]);
    } else {
        // With several voices, the sounding ones are added up. Outside a root the count is 0, so
        // the loop does not run and x stays 0.
        uint32_t count = 0;
        const uint8_t* states = voiceStatesOf(*this, count);
        const uint32_t voices = count < inputs.size() ? count : uint32_t(inputs.size());
        for (uint32_t v = 0; v < voices; ++v) {
            if (states[v] != 0 && inputs[v] != nullptr) {
                x += firstSampleOf(inputs[v]);
            }
        }
    }
    const SharedMemoryRecordWriter writer(getRecord(), 4);
    // Compared with the last stored value, not the last measured one, so slow drift still shows.
    // After 0.5 is stored, 0.501 is skipped and 0.503 is written.
    if (writer && std::fabs(x - lastValue) > 0.002f) {
        writer.store(0, x);
        lastValue = x;
    }
}

// ---- polyphonic observer ----

PolyphonicObserverAtomNode::PolyphonicObserverAtomNode(EngineObject* atom, EngineObject* helperObject,
                                                       int32_t dimensions)
    : AbstractAtomNode(atom), helper(helperObject, false, {}), helperObject(helperObject),
      dimensions(uint32_t(dimensions < 1 ? 1 : dimensions > 3 ? 3 : dimensions))
{
    // The helper node is a member here, so it is bound to the helper object rather than created by
    // it. With another kind of helper, or none, the flag stays false and the record empty.
    if (auto* shared = dynamic_cast<EngineSharedMemoryHelper*>(helperObject)) {
        helper.shouldUpdate = shared->getShouldBeUpdatedByEngine();
        helper.record = shared->bindEmbeddedNode(&helper);
    }
    helper.setParent(this);
    // The helper passes its on/off messages on under id 0, which processMessage() expects.
    helper.forwardingId = 0;
}

PolyphonicObserverAtomNode::~PolyphonicObserverAtomNode()
{
    // The object must stop naming the embedded node before this memory goes.
    if (helperObject != nullptr) {
        helperObject->detachEmbeddedNode(&helper);
    }
}

void PolyphonicObserverAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    connectVoiceInport(port, 0, outport);
}

void PolyphonicObserverAtomNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    if (port < MAX_DIMENSIONS && voice < MAX_VOICES) {
        // process() looks the connection up each time, so no new process function is needed.
        inputs[voice][port] = outport;
    }
}

void PolyphonicObserverAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == 0 && arguments != nullptr && arguments->count > 0) {
        helper.shouldUpdate = arguments->getBool(0);
        // Switching changes whether there is a process function at all, so it has to be chosen
        // again.
        updateProcessFunc();
    }
    AbstractAtomNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc PolyphonicObserverAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (!helper.shouldUpdate) {
        // A count of 0 tells the reader that none of the value slots applies.
        storeInt(helper.record, 0);
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &PolyphonicObserverAtomNode::process);
}

void PolyphonicObserverAtomNode::process(const engine::Context*)
{
    const SharedMemoryRecordWriter writer(helper.record, 4);
    if (!writer) {
        return;
    }
    // The count takes the first four bytes, then each slot has room for three floats even if fewer
    // dimensions are used. Slot 1, dimension 2 is at 4 * (1 + 3 + 2) = 24.
    auto valueAt = [&](uint32_t slot, uint32_t d) { return 4 * (1 + 3 * slot + d); };
    // Without separate voices, the first input is always shown as one sounding voice.
    if (channelCount < 2) {
        writer.store(0, int32_t(1));
        for (uint32_t d = 0; d < dimensions; ++d) {
            writer.store(valueAt(0, d), firstSampleOf(inputs[0][d]));
        }
        return;
    }
    uint32_t count = 0;
    const uint8_t* states = voiceStatesOf(*this, count);
    const uint32_t voices = count < MAX_VOICES ? count : MAX_VOICES;
    int32_t sounding = 0;
    // The count goes at the front of the record, so the voices are counted before their values are
    // written.
    for (uint32_t v = 0; v < voices; ++v) {
        sounding += states[v] != 0;
    }
    writer.store(0, sounding);
    // Slots are filled without gaps: if voices 0 and 3 sound, they go to slots 0 and 1. A slot
    // number therefore does not identify a voice.
    uint32_t slot = 0;
    for (uint32_t v = 0; v < voices; ++v) {
        if (states[v] == 0) {
            continue;
        }
        for (uint32_t d = 0; d < dimensions; ++d) {
            writer.store(valueAt(slot, d), firstSampleOf(inputs[v][d]));
        }
        ++slot;
    }
}

} // namespace tmo::core
