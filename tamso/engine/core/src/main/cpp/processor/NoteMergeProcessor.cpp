/*
 * Merges the note events of several inports into one output in time order. processBlock repeatedly
 * picks the earliest waiting event and hands it to pass, which records sounding keys in held and
 * ends a key before it is struck again. A single input is copied straight through without that
 * record. The merge relies on each source being sorted by time.
 */
#include "engine/processor/NoteMergeProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

namespace {

bool isNoteOnOrOff(const NoteEvent& event) noexcept {
    return event.type == NoteEvent::noteOn || event.type == NoteEvent::noteOff;
}

// Bounds the index into held, which has one bit per key for 16 channels of 128 keys.
bool inTable(const NoteEvent& event) noexcept {
    return event.channel >= 0 && event.channel < 16 && event.key >= 0 && event.key < 128;
}

} // namespace

template <class E>
NoteMergeProcessor<E>::NoteMergeProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
}

template <class E>
ProcessableAndProcessFunc NoteMergeProcessor<E>::chooseProcessFunc(ProcessableOptions*) {
    // processBlock reads outports[0] unchecked, so it must not run without an outport.
    if (outports.empty())
        return {};
    return ProcessableAndProcessFunc::of(this, &NoteMergeProcessor::processBlock);
}

template <class E>
void NoteMergeProcessor<E>::deactivate() {
    // Forgets sounding keys, so a later start does not send note-offs for them.
    held.reset();
    DynamicPortsProcessor::deactivate();
}

template <class E>
bool NoteMergeProcessor<E>::isHeld(std::int32_t channel, std::int32_t key) const noexcept {
    if (channel < 0 || channel >= 16 || key < 0 || key >= 128)
        return false;
    return held.test(std::size_t(channel) * 128 + std::size_t(key));
}

// Returns false when a note is dropped for a channel or key outside the table. Events other than
// note-on and note-off skip that check.
template <class E>
bool NoteMergeProcessor<E>::pass(const E& event) {
    EventBufferBase* out = static_cast<EventOutport*>(outports[0])->getBuffer();
    if (!isNoteOnOrOff(event)) {
        out->append(event);
        return true;
    }
    if (!inTable(event))
        return false;
    // Channel 2, key 60 is bit 2 x 128 + 60 = 316.
    const std::size_t bit = std::size_t(event.channel) * 128 + std::size_t(event.key);
    if (event.type == NoteEvent::noteOn) {
        // Another input may already hold this key, so a note-off at the same time goes out first.
        if (held.test(bit)) {
            E off = event;
            off.type = NoteEvent::noteOff;
            out->append(off);
        }
        held.set(bit);
    } else {
        held.reset(bit);
    }
    out->append(event);
    return true;
}

template <class E>
void NoteMergeProcessor<E>::processBlock(const Context*) {
    EventBufferBase* out = static_cast<EventOutport*>(outports[0])->getBuffer();
    out->clear();
    const std::size_t n = inports.size() < kMaxInports ? inports.size() : kMaxInports;
    const EventBufferBase* sources[kMaxInports];
    std::uint32_t positions[kMaxInports];
    for (std::size_t i = 0; i < n; ++i) {
        auto* port = static_cast<EventInport*>(inports[i]);
        // Unconnected ports become null sources, which the loops below skip.
        sources[i] = port != nullptr && port->isConnected() ? port->getEvents() : nullptr;
        positions[i] = 0;
    }
    if (n == 1) {
        if (const EventBufferBase* only = sources[0]) {
            for (std::uint32_t k = 0; k < only->count; ++k) {
                const E& event = only->event<E>(k);
                if (!isNoteOnOrOff(event) || inTable(event))
                    out->append(event);
            }
        }
        return;
    }
    for (;;) {
        std::int32_t best = -1;
        for (std::size_t i = 0; i < n; ++i) {
            if (sources[i] == nullptr || positions[i] >= sources[i]->count)
                continue;
            const E& candidate = sources[i]->template event<E>(positions[i]);
            if (best < 0) {
                best = std::int32_t(i);
                continue;
            }
            const E& current = sources[best]->template event<E>(positions[best]);
            // At equal times a note-off overtakes a note-on from another input; otherwise it would
            // end the note just started. Other ties keep the lower port index.
            if (candidate.time < current.time ||
                (candidate.time == current.time && candidate.type == NoteEvent::noteOff &&
                 current.type == NoteEvent::noteOn))
                best = std::int32_t(i);
        }
        if (best < 0)
            break;
        pass(sources[best]->template event<E>(positions[best]));
        ++positions[best];
    }
}

template class NoteMergeProcessor<NoteEvent>;

} // namespace engine
