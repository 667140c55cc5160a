/*
 * Delays an event stream by a number of frames. With no delay and a connected source, the output
 * forwards to the source's own outport and no block routine runs. With a positive delay,
 * processBlock queues incoming events in a ring and writes them to delayedOutput once due. The
 * ring exists while the delay is positive, and route and chooseProcessFunc both depend on it, so
 * changes to ring, delay or connection must come before those two calls.
 */
#include "engine/processor/GenericPdcDelayProcessor.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"

#include <algorithm>

namespace engine {

namespace {

constexpr std::uint16_t kOwnCapacity = 32;

} // namespace

template <class E, class O>
GenericPdcDelayProcessor<E, O>::GenericPdcDelayProcessor() : delayedOutput(kPortType, kOwnCapacity) {
    this->setPorts({&input}, {&output});
    output.setForward(&delayedOutput);
}

template <class E, class O>
GenericPdcDelayProcessor<E, O>::GenericPdcDelayProcessor(const PortLayout*, const ProcessorCreationArgument*)
    : GenericPdcDelayProcessor() {}

template <class E, class O>
GenericPdcDelayProcessor<E, O>::~GenericPdcDelayProcessor() = default;

// Without a source the output falls back to the own buffer, so readers still find a valid one. A
// negative delay has no ring and is forwarded like 0.
template <class E, class O>
void GenericPdcDelayProcessor<E, O>::route() noexcept {
    if (ring && delay != 0) {
        output.setForward(&delayedOutput);
    } else if (input.outport != nullptr) {
        output.setForward(const_cast<Outport*>(input.outport));
    } else {
        output.setForward(&delayedOutput);
    }
}

// Going from one positive delay to another keeps the ring. Queued events hold their input times,
// so they leave by the new delay.
template <class E, class O>
void GenericPdcDelayProcessor<E, O>::setDelayTime(std::int32_t frames) {
    if (frames == delay)
        return;
    delay = frames;
    const bool wantRing = delay > 0;
    if (wantRing != bool(ring)) {
        // The old ring's pending events are dropped with it.
        ring = wantRing ? std::make_unique<PdcEventRing<E>>() : nullptr;
    }
    route();
    this->updateProcessFunc();
}

// Allocates apart from setDelayRing, which then just swaps pointers.
template <class E, class O>
std::unique_ptr<PdcEventRing<E>> GenericPdcDelayProcessor<E, O>::makeRing(std::int32_t frames) {
    return frames > 0 ? std::make_unique<PdcEventRing<E>>() : nullptr;
}

// Expects a ring from makeRing for the same frames. After a swap the caller owns the old ring and
// its release; otherwise made stays untouched.
template <class E, class O>
void GenericPdcDelayProcessor<E, O>::setDelayRing(std::int32_t frames, std::unique_ptr<PdcEventRing<E>>& made) noexcept {
    if (frames == delay)
        return;
    delay = frames;
    if ((delay > 0) != bool(ring)) {
        // The old ring's pending events are dropped with it.
        ring.swap(made);
    }
    route();
    this->updateProcessFunc();
}

template <class E, class O>
void GenericPdcDelayProcessor<E, O>::setEnabled(bool value) {
    if (value == enabled)
        return;
    enabled = value;
    this->updateProcessFunc();
}

template <class E, class O>
void GenericPdcDelayProcessor<E, O>::processMessage(uint id, const Arguments* arguments) {
    if (id == kSetDelayMessage && arguments != nullptr && arguments->count > 0)
        setDelayTime(arguments->getInt(0));
}

template <class E, class O>
ProcessableAndProcessFunc GenericPdcDelayProcessor<E, O>::chooseProcessFunc(ProcessableOptions*) {
    // A disabled processor runs only until its last pending event is out.
    if ((ring && delay != 0 && (enabled || !ring->empty())) || input.outport == nullptr)
        return ProcessableAndProcessFunc::of(this, &GenericPdcDelayProcessor::processBlock);
    // The output forwards to the source, or a disabled delay has drained.
    return {};
}

template <class E, class O>
void GenericPdcDelayProcessor<E, O>::inportConnected(uint) {
    route();
    this->updateProcessFunc();
}

template <class E, class O>
void GenericPdcDelayProcessor<E, O>::giveOut(const E& event, std::int32_t time) {
    E copy = event;
    copy.time = time;
    delayedOutput.getBuffer()->append(copy);
}

template <class E, class O>
void GenericPdcDelayProcessor<E, O>::processBlock(const Context* context) {
    EventBufferBase* own = delayedOutput.getBuffer();
    if constexpr (kDiscrete)
        delayedOutput.carryOverLastEvent();
    else
        own->clear();

    const std::int64_t frames = context != nullptr ? std::int64_t(context->chunkLength) : 0;
    const EventBufferBase* in = input.outport != nullptr ? input.getEvents() : nullptr;
    if (in != nullptr) {
        for (std::uint32_t i = 0; i < in->count; ++i) {
            const E& event = in->event<E>(i);
            if constexpr (kDiscrete) {
                // With no earlier value to carry over, the first event goes out undelayed at time
                // 0, so readers have a value; it does not enter the ring.
                if (own->count == 0) {
                    giveOut(event, 0);
                    continue;
                }
            }
            // Negative times include the carried-over marker, which is no new event.
            if (event.time < 0 || !ring)
                continue;
            if (ring->full()) {
                // No room: the oldest pending event leaves now rather than being overwritten.
                giveOut(ring->slots[ring->readIndex], 0);
                ring->readIndex = (ring->readIndex + 1) & PdcEventRing<E>::kMask;
            }
            ring->slots[ring->writeIndex] = event;
            ring->writeIndex = (ring->writeIndex + 1) & PdcEventRing<E>::kMask;
        }
    }

    if (ring) {
        // 64-bit: a block and a delay near 2^31 samples must not wrap.
        const std::int64_t d = delay;
        while (!ring->empty()) {
            const E& next = ring->slots[ring->readIndex];
            // Drops the fraction, so events leave on whole frames. With 64 frames and a delay of
            // 100, an event at frame 10 stays, since 10 >= -36.
            const std::int64_t sample = std::int64_t(next.time) >> 8;
            if (sample >= frames - d) {
                for (std::int32_t k = ring->readIndex; k != ring->writeIndex; k = (k + 1) & PdcEventRing<E>::kMask) {
                    // Events leave in queue order, so the first one not due ends the scan and the
                    // rest move to the next block's time base. Frame 10 becomes -54.
                    const std::int64_t moved = std::int64_t(ring->slots[k].time) - frames * 256;
                    // Stops one above INT32_MIN, the carried-over marker.
                    ring->slots[k].time = time_fx1616(std::max<std::int64_t>(moved, INT32_MIN + 1));
                }
                break;
            }
            // In the next block -54 < -36, so the event leaves at frame -54 + 100 = 46. A delay
            // shortened meanwhile can make this negative; the event then leaves at 0.
            const std::int64_t due = std::max<std::int64_t>(0, (sample + d) * 256);
            giveOut(next, time_fx1616(std::min<std::int64_t>(due, INT32_MAX)));
            ring->readIndex = (ring->readIndex + 1) & PdcEventRing<E>::kMask;
        }
    }

    // Lets chooseProcessFunc retire this routine once a disabled processor has drained.
    if (!enabled && !hasPendingEvents())
        this->updateProcessFunc();
}

// The member templates are defined here, so an event and outport pair used elsewhere needs its
// line in this list.
template class GenericPdcDelayProcessor<NoteEvent, EventOutport>;
template class GenericPdcDelayProcessor<BoolEvent, EventOutport>;
template class GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;

} // namespace engine
