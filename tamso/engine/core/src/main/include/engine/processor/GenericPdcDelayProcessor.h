#pragma once
// engine::GenericPdcDelayProcessor — delays an event stream (notes, bool values) by a whole number of
// samples, so that paths of less latency line up with the others at a mix point.
//
// Outport 0 is a proxy: while the delay is 0 it forwards straight to the outport the input is connected to and
// the processor does no work; with a delay it forwards to the processor's own outport, which each block holds the
// events that became due. Pending events wait in a ring of 16,384 slots (16,383 pending at most), their times
// kept relative to the block being processed. A delayed event lands on a whole sample (the sub-sample part of its
// time is dropped); events come out in arrival order.
//
// The discrete-parameter variant (O = DiscreteParameterOutport) keeps its value across blocks: its output starts
// each block with the value in force, and the first value it ever receives goes out at once.
//
// A ring that is full gives out its oldest pending event at time 0 of the current block before it takes the new
// one, so a burst of more than 16,383 events within one delay span loses nothing.
//
// Threads: built on the model side; setDelayTime allocates or frees the ring on the thread that calls it (a
// setting change, not the block); setDelayRing takes a ring made elsewhere (makeRing) and gives back the one it
// drops, so a change on the audio thread neither allocates nor frees; the block runs on the audio thread without
// allocating (except the output buffer's own growth).

#include "engine/core/FixedPortsProcessor.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace engine {

struct PortLayout;
struct ProcessorCreationArgument;

template <class E>
struct PdcEventRing {
    static constexpr std::int32_t kSlots = 16384;
    static constexpr std::int32_t kMask = kSlots - 1;

    std::int32_t readIndex = 0;
    std::int32_t writeIndex = 0;
    E slots[kSlots] = {};

    bool empty() const noexcept { return readIndex == writeIndex; }
    bool full() const noexcept { return ((writeIndex + 1) & kMask) == readIndex; }
};

template <class E, class O>
class GenericPdcDelayProcessor : public FixedPortsProcessor<GenericPdcDelayProcessor<E, O>, 1, 1> {
public:
    static constexpr uint kSetDelayMessage = 0;
    static constexpr bool kDiscrete = std::is_same_v<O, DiscreteParameterOutport>;
    static constexpr PortType kPortType =
        std::is_same_v<E, NoteEvent> ? PortType(port_type::kNoteEvents) : PortType(port_type::kBoolValues);

    GenericPdcDelayProcessor();
    // The factories' form; the ports are fixed, so the layout is not read.
    GenericPdcDelayProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ~GenericPdcDelayProcessor() override;

    // Samples; 0 or less passes the input through. Throws std::bad_alloc when the ring cannot be allocated.
    void setDelayTime(std::int32_t frames);
    // Any thread: the ring a delay of `frames` needs, none for 0 or less. Throws std::bad_alloc.
    static std::unique_ptr<PdcEventRing<E>> makeRing(std::int32_t frames);
    // Audio thread: setDelayTime with `made` (makeRing for `frames`) in place of a ring made here; `made` takes the
    // ring that is dropped, or keeps its own when the ring stays, for its owner to free elsewhere. Never allocates
    // or frees.
    void setDelayRing(std::int32_t frames, std::unique_ptr<PdcEventRing<E>>& made) noexcept;
    std::int32_t getDelayTime() const noexcept { return delay; }
    void setEnabled(bool value);
    bool isEnabled() const noexcept { return enabled; }
    bool hasPendingEvents() const noexcept { return ring && !ring->empty(); }

    void processMessage(uint id, const Arguments* arguments) override;
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void inportConnected(uint index) override;
    void processBlock(const Context* context);

    EventInport input;
    ProxyEventOutport output;
    std::int32_t delay = 0;
    std::unique_ptr<PdcEventRing<E>> ring;
    O delayedOutput;
    bool enabled = false;

private:
    void route() noexcept;
    void giveOut(const E& event, std::int32_t time);
};

extern template class GenericPdcDelayProcessor<NoteEvent, EventOutport>;
extern template class GenericPdcDelayProcessor<BoolEvent, EventOutport>;
extern template class GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;

} // namespace engine
