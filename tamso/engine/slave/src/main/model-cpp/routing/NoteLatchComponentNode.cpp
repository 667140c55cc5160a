/*
 * Keeps notes sounding after their keys are let go, by swallowing incoming note-offs and sending
 * its own when a mode, a release request or a transport stop ends them. Messages mostly store
 * settings that process applies in the next block. The exposed outport forwards either to the
 * node's own buffer or straight to the input, and route decides which. The first latchedCount
 * entries of latched are the held notes, and their number is published through the helper's shared
 * record.
 */
#include "tmo/routing/NoteLatchComponentNode.h"

#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/core/NoteLatchMode.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::core {

namespace {

// Fields not set here keep their value-initialised state.
engine::NoteEvent noteOff(int32_t time, int32_t channel, int32_t key)
{
    engine::NoteEvent event{};
    event.time = time;
    event.type = engine::NoteEvent::noteOff;
    event.channel = channel;
    event.key = key;
    return event;
}

} // namespace

NoteLatchComponentNode::NoteLatchComponentNode(EngineObject* latch)
    : ComponentNode(latch), own(engine::port_type::kNoteEvents, OUTPUT_CAPACITY)
{
    if (auto* model = dynamic_cast<NoteLatchComponent*>(latch)) {
        enabled = model->getEnabled();
        // A model without a mode falls back to CHORD.
        mode = model->getMode() != nullptr ? model->getMode()->getNumber() : CHORD;
        velocityThreshold = model->getVelocityThreshold();
        mono = model->getIsMono();
        if (EngineSharedMemoryHelper* object = model->getEngineAnalysisHelper()) {
            helper = dynamic_cast<EngineSharedMemoryHelperNode*>(object->createNode<EngineObjectNode>());
            if (helper != nullptr) {
                // This node is the helper node's one owner.
                object->lendNode(helper);
            }
        }
    }
    // Comes last because it depends on the enabled flag read above.
    route();
}

NoteLatchComponentNode::~NoteLatchComponentNode()
{
    destroyHeldPart(helper);
}

// The own buffer stays exposed after disabling for as long as notes are held, so their note-offs
// still reach the reader. With 3 notes held, the next block sends 3 note-offs from the own buffer,
// and the block after that switches to the input.
void NoteLatchComponentNode::route() noexcept
{
    exposed.setForward(enabled || latchedCount > 0 ? &own : const_cast<engine::Outport*>(input));
}

void NoteLatchComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        input = outport;
        // The exposed outport may be forwarding to the old input, so it is pointed anew.
        route();
    }
}

void NoteLatchComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasArgument = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case ENABLED_MESSAGE:
        if (hasArgument) {
            enabled = arguments->getBool(0);
            route();
        }
        return;
    case MODE_MESSAGE:
        if (hasArgument) {
            mode = arguments->getInt(0);
        }
        return;
    case MONO_MESSAGE:
        if (hasArgument) {
            mono = arguments->getBool(0);
        }
        return;
    case VELOCITY_THRESHOLD_MESSAGE:
        if (hasArgument) {
            velocityThreshold = arguments->getInt(0);
        }
        return;
    // Needs no argument. The release itself waits for process, which has the output buffer to
    // write to.
    case RELEASE_MESSAGE:
        releaseRequested = true;
        return;
    default:
        ComponentNode::processMessage(messageId, arguments);
    }
}

engine::ProcessableAndProcessFunc NoteLatchComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteLatchComponentNode::process);
}

// Returns the index in latched, or -1 if this key is not held on this channel.
int32_t NoteLatchComponentNode::find(int32_t channel, int32_t key) const noexcept
{
    for (uint8_t i = 0; i < latchedCount; ++i) {
        if (latched[i].channel == channel && latched[i].key == key) {
            return i;
        }
    }
    return -1;
}

// Writes a note-off at the given time for each held note and empties the list. It also clears
// chordHeld, so a caller that starts a chord sets the flag afterwards.
void NoteLatchComponentNode::releaseAll(engine::EventBufferBase& out, int32_t time)
{
    for (uint8_t i = 0; i < latchedCount; ++i) {
        out.append(noteOff(time, latched[i].channel, latched[i].key));
    }
    latchedCount = 0;
    chordHeld = false;
    releaseRequested = false;
}

void NoteLatchComponentNode::latch(engine::EventBufferBase& out, const engine::NoteEvent& event)
{
    // In mono the list is emptied first, so exactly one note is held afterwards.
    if (mono) {
        releaseAll(out, event.time);
    } else {
        // A repeated key sounds anew.
        unlatch(out, event);
        // With a full list the note is neither held nor sounded, since its note-off would be
        // swallowed later. A repeated key still fits, because unlatch has just freed its entry.
        if (latchedCount == MAX_LATCHED) {
            return;
        }
    }
    if (find(event.channel, event.key) < 0) {
        latched[latchedCount++] = Latched{int8_t(event.channel), int8_t(event.key)};
    }
    out.append(event);
}

void NoteLatchComponentNode::unlatch(engine::EventBufferBase& out, const engine::NoteEvent& event)
{
    const int32_t at = find(event.channel, event.key);
    if (at < 0) {
        return;
    }
    // Fills the gap with the last entry, so the order is not kept: removing A from A, B, C leaves
    // C, B. If the entry is the last one, it is copied onto itself and dropped by the count.
    latched[at] = latched[latchedCount - 1];
    --latchedCount;
    out.append(noteOff(event.time, event.channel, event.key));
}

// Does nothing without a helper or when the record is too small for an int32_t. The count is
// widened first so that the full four bytes are written.
void NoteLatchComponentNode::publish() noexcept
{
    if (helper != nullptr && helper->record && helper->record.size >= sizeof(int32_t)) {
        const int32_t count = latchedCount;
        std::memcpy(helper->record.data, &count, sizeof count);
    }
}

void NoteLatchComponentNode::process(const engine::Context* context)
{
    const uint8_t before = latchedCount;
    engine::EventBufferBase& out = *own.getBuffer();
    out.clear();
    const auto* in = input != nullptr ? static_cast<const engine::EventBufferBase*>(input->resolveBuffer()) : nullptr;
    const bool playing = context->advancing;
    if (!enabled) {
        // First block after disabling with notes still held: their note-offs go out at time 0, and
        // the input is copied behind them because the own buffer is still the exposed one.
        if (latchedCount > 0) {
            releaseAll(out, 0);
            for (uint32_t i = 0; in != nullptr && i < in->count; ++i) {
                out.append(in->event<engine::NoteEvent>(i));
            }
            publish();
        } else {
            route();
        }
        // A stop is noticed only against the previous enabled block.
        return;
    }
    // Three reasons to let go of everything before the block's input: mono was switched on with
    // several notes held, the transport went from playing to stopped, or a release was requested.
    if ((mono && latchedCount > 1) || (transportWasPlaying && !playing) || releaseRequested) {
        releaseAll(out, 0);
    }
    for (uint32_t i = 0; in != nullptr && i < in->count; ++i) {
        const auto& event = in->event<engine::NoteEvent>(i);
        // Other event types pass through unchanged. From here on only note-ons and note-offs
        // remain, and no incoming note-off is forwarded.
        if (event.type != engine::NoteEvent::noteOn && event.type != engine::NoteEvent::noteOff) {
            out.append(event);
            continue;
        }
        // A note the latch could not name again is never held.
        if (!engine::isNoteInRange(event)) {
            continue;
        }
        const bool on = event.type == engine::NoteEvent::noteOn;
        switch (mode) {
        case CHORD:
            if (on) {
                // The first key down starts a new chord and ends the old one. Press C, then E
                // while C is down, and both are held. Letting go of C lets the next key start
                // afresh while C and E sound on, and letting go of E changes nothing. In mono
                // every note-on starts afresh.
                if (mono || !chordHeld) {
                    // Must precede the next line, because releaseAll clears chordHeld.
                    releaseAll(out, event.time);
                    chordHeld = true;
                    chordKey = int8_t(event.key);
                    chordChannel = int8_t(event.channel);
                }
                latch(out, event);
            } else if (chordHeld && !mono && event.key == chordKey && event.channel == chordChannel) {
                chordHeld = false;
            }
            break;
        case TOGGLE:
            if (on) {
                // A second press of a held key ends it, and that press itself makes no sound.
                if (find(event.channel, event.key) >= 0) {
                    unlatch(out, event);
                } else {
                    latch(out, event);
                }
            }
            break;
        case VELOCITY:
            if (on) {
                // Velocity is scaled by 127 before comparing: 0.5 gives 63.5, which reaches a
                // threshold of 63 but not 64. A softer press releases the key if it is held and
                // otherwise does nothing.
                if (event.velocity * 127.0f >= float(velocityThreshold)) {
                    latch(out, event);
                } else {
                    unlatch(out, event);
                }
            }
            break;
        default:
            break;
        }
    }
    // Only the count is published, so swapping one held note for another needs no update.
    if (latchedCount != before) {
        publish();
    }
    transportWasPlaying = playing;
}

} // namespace tmo::core
