/*
 * Creates the output ports that own audio or event buffers, and finds the buffer a reader should
 * use when one port forwards to another. Each concrete port allocates its buffer in its
 * constructor and frees it in its destructor, while the forward links are only followed. Event
 * ports keep their last event from block to block through carryOverLastEvent. A set of shared
 * ports stands in where a reader needs silence, a false value or no notes.
 */
#include "engine/port/Outport.h"

#include "engine/core/AlignedClass.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include "base/core/Assertions.h"

#include <cstring>
#include <new>

namespace engine {

namespace {

// Turns the standard allocation failure into the engine's own BadAllocation. sampleSize is in
// bytes: 4 for AudioOutport, 8 for Audio64Outport.
AudioBuffer* makeAudioBuffer(uint frames, uint channels, std::uint16_t sampleSize) {
    try {
        return AudioBuffer::create(frames, channels, sampleSize);
    } catch (const std::bad_alloc&) {
        throw BadAllocation();
    }
}

template <class T, class... Args>
Outport* make(Args... args) {
    return new T(args...);
}

// The process-wide silent outports, built before main runs (see the namespace-scope touch below) so that no
// audio thread builds or writes them.
struct SharedOutports {
    AudioOutport* silent[4];
    DiscreteParameterOutport* zeroBool;
    EventOutport* emptyNotes;

    SharedOutports() {
        // The channel counts are 1, 2, 4 and 8, in the order getZeroOutport relies on for its
        // indexes.
        for (uint i = 0; i < 4; ++i)
            silent[i] = new AudioOutport(16384, 1u << i);
        zeroBool = new DiscreteParameterOutport(port_type::kBoolValues, 4);
        // Readers find one false event at time 0 rather than an empty stream.
        zeroBool->getBuffer()->append(BoolEvent{0, false});
        emptyNotes = new EventOutport(port_type::kNoteEvents, 0);
    }
    ~SharedOutports() {
        for (AudioOutport* port : silent)
            delete port;
        delete zeroBool;
        delete emptyNotes;
    }
};

// As a function-local static it is built on first use, even if another file's static initializer
// asks for it first.
SharedOutports& shared() {
    static SharedOutports instance;
    return instance;
}

[[maybe_unused]] const bool sharedOutportsBuilt = (shared(), true);

} // namespace

// ---- Outport ----

Outport* Outport::create(PortType code, uint frames) {
    if (port_type::isAudio64(code))
        return make<Audio64Outport>(frames, port_type::audioChannels(code));
    if (port_type::isAudio(code))
        return make<AudioOutport>(frames, port_type::audioChannels(code));
    if (port_type::isEventStream(code))
        return make<EventOutport>(code, std::uint16_t(64));
    if (port_type::isDiscreteParameter(code))
        return make<DiscreteParameterOutport>(code, std::uint16_t(64));
    // A code of no known kind gives null, which the caller must handle.
    return nullptr;
}

Outport::~Outport() = default;

// Follows forward to the first port that has a buffer and returns it only if that port ends the
// chain. For A without a buffer forwarding to B with one, the result is B's; if A has a buffer as
// well, the result is null.
void* Outport::resolveBuffer() const noexcept {
    for (const Outport* port = this; port; port = port->forward)
        if (port->buffer)
            return port->forward ? nullptr : port->buffer;
    return nullptr;
}

bool Outport::hasBuffer() const noexcept { return resolveBuffer() != nullptr; }

Outport* Outport::getFinalOutport() noexcept {
    Outport* port = this;
    while (port->forward)
        port = port->forward;
    return port;
}

const Outport* Outport::getFinalOutport() const noexcept { return const_cast<Outport*>(this)->getFinalOutport(); }

// ---- audio ----

AudioOutport::AudioOutport(uint frames, uint channels) { buffer = makeAudioBuffer(frames, channels, 4); }

AudioOutport::~AudioOutport() { AudioBuffer::destroy(getBuffer()); }

// Unlike resolveBuffer, the port's own buffer wins here even when it forwards. The result is null
// if neither this port nor the last in the chain has one.
const AudioBuffer* AudioOutport::resolveAudio() const noexcept {
    return buffer ? getBuffer() : static_cast<const AudioBuffer*>(getFinalOutport()->buffer);
}

// Only 1, 2, 4 and 8 channels exist; any other count aborts the process.
AudioOutport* AudioOutport::getZeroOutport(uint channels) {
    switch (channels) {
    case 1: return shared().silent[0];
    case 2: return shared().silent[1];
    case 4: return shared().silent[2];
    case 8: return shared().silent[3];
    default:
        ::base::core::abortWithMessage(::base::core::String("Unreachable"),
                                       "tamso/engine/core/src/main/cpp/port/AudioOutport", 61);
    }
}

Audio64Outport::Audio64Outport(uint frames, uint channels) { buffer = makeAudioBuffer(frames, channels, 8); }

DelayedAudioOutport::DelayedAudioOutport(uint frames, uint channels) : first(frames, channels), second(frames, channels) {}

// The two ports swap roles with the parity of chunkCount. Chunk 4 writes second, and chunk 5 reads
// second while writing first, so a reader gets the previous chunk's audio as long as the count
// rises by one per chunk.
AudioOutport& DelayedAudioOutport::writeTarget(const Context* context) noexcept {
    return (context->chunkCount & 1) ? first : second;
}

AudioOutport& DelayedAudioOutport::readSource(const Context* context) noexcept {
    return (context->chunkCount & 1) ? second : first;
}

// ---- events ----

EventOutport::EventOutport(PortType code, std::uint16_t capacity) {
    buffer = EventBufferBase::create(std::uint32_t(code), capacity);
}

EventOutport::~EventOutport() { delete getBuffer(); }

uint EventOutport::getEventCount() const noexcept {
    EventBufferBase* events = resolveEvents();
    return events ? events->count : 0;
}

// Call before appending a new block's events: it shrinks the buffer to its last event, marked as
// carried over. With three events, the third is copied to slot 0 and count becomes 1; a single
// event is only given the new time, and an empty buffer stays empty.
void EventOutport::carryOverLastEvent() noexcept {
    EventBufferBase* own = getBuffer();
    if (!own)
        return;
    uint resolvedCount = getEventCount();
    // The count comes from the resolved buffer but indexes the port's own, so it must not exceed
    // the own count. From 2 up, source and target slots differ, as memcpy requires.
    if (resolvedCount >= 2 && resolvedCount <= own->count) {
        std::memcpy(own->at(0), own->at(resolvedCount - 1), own->elementSize);
        *reinterpret_cast<time_fx1616*>(own->at(0)) = kCarriedOver;
        own->count = 1;
    } else if (own->count == 1) {
        *reinterpret_cast<time_fx1616*>(own->at(0)) = kCarriedOver;
    }
}

EventOutport* EventOutport::getEmptyNoteOutport() { return shared().emptyNotes; }

DiscreteParameterOutport* DiscreteParameterOutport::getZeroOutport() { return shared().zeroBool; }

} // namespace engine
