#pragma once
// engine::Outport and its classes — the data a processor writes each block.
//
// An outport owns its buffer (an AudioBuffer for the audio classes, an EventBufferBase for the event
// classes); a proxy owns none and forwards to another outport, so that a processor passing a signal through
// re-points its proxy instead of copying. Outports are made with their processor and live as long as it does
// (in its part arena when one is current, see PartArena.h); only the owner replaces a buffer. Connections, re-pointing and the block writes happen on the audio thread.
//
// Resolution: walking from an outport along `forward`, the first outport with a buffer is the answer when it
// has no forward of its own; otherwise (or when the walk ends without a buffer) the outport resolves to none.
//
// Shared silent outports exist for the whole process, built at start-up: compressed-silent audio of 1, 2, 4
// and 8 channels (16,384 frames), one boolean discrete-parameter outport holding one event (time 0, false),
// and one empty note-event outport. Owners connect unused inputs to them instead of special-casing.

#include "engine/core/AlignedClass.h"
#include "engine/port/PortType.h"

#include "base/core/Object.h"

#include <cstdint>

namespace engine {

class AudioBuffer;
class EventBufferBase;
struct Context;

using uint = std::uint32_t;

class Outport : public AlignedClass<16>, private base::core::NonCopyable, private base::core::NonMovable {
public:
    void* buffer = nullptr;     // owned: AudioBuffer* or EventBufferBase* by class; null for a proxy
    Outport* forward = nullptr; // a proxy's target

    // A port of `code`'s class with `frames` of audio, or room for 64 events whatever `frames` says; null
    // for a code that is no port type. Not real-time; throws BadAllocation.
    static Outport* create(PortType code, uint frames);

    virtual ~Outport();
    // The outport resolves to a buffer (see the class note).
    virtual bool hasBuffer() const noexcept;

    void setForward(Outport* target) noexcept { forward = target; }
    // The last outport of the forward chain (this one when it forwards nowhere).
    Outport* getFinalOutport() noexcept;
    const Outport* getFinalOutport() const noexcept;
    // The buffer this outport resolves to, or null.
    void* resolveBuffer() const noexcept;

protected:
    Outport() = default;
};

class AudioOutport : public Outport {
public:
    // A float buffer of frames x channels in compressed silence; no buffer for 0 frames. Throws BadAllocation.
    AudioOutport(uint frames, uint channels);
    ~AudioOutport() override;

    AudioBuffer* getBuffer() const noexcept { return static_cast<AudioBuffer*>(buffer); }
    // The samples a reader sees: this buffer, else the forward chain's last buffer.
    const AudioBuffer* resolveAudio() const noexcept;
    // The shared silent outport of 1, 2, 4 or 8 channels; any other count stops the process ("Unreachable").
    static AudioOutport* getZeroOutport(uint channels);

protected:
    AudioOutport() = default;
};

class Audio64Outport : public AudioOutport {
public:
    // The same with 8-byte samples.
    Audio64Outport(uint frames, uint channels);
};

// A one-block delay: per block the writer fills the inner outport chosen by the chunk counter's parity and the
// reader reads the other one, which holds the block written one block earlier.
class DelayedAudioOutport : public AudioOutport {
public:
    DelayedAudioOutport(uint frames, uint channels);

    AudioOutport first;
    AudioOutport second;

    // Where the writer writes this block: the first inner outport when the chunk count is odd.
    AudioOutport& writeTarget(const Context* context) noexcept;
    // Where the reader connects this block: the first inner outport when the chunk count is even.
    AudioOutport& readSource(const Context* context) noexcept;
};

class ProxyAudioOutport : public AudioOutport {
public:
    ProxyAudioOutport() = default;
};

class EventOutport : public Outport {
public:
    // buffer = EventBufferBase::create(code, capacity). Throws BadAllocation.
    EventOutport(PortType code, std::uint16_t capacity);
    ~EventOutport() override;

    EventBufferBase* getBuffer() const noexcept { return static_cast<EventBufferBase*>(buffer); }
    EventBufferBase* resolveEvents() const noexcept { return static_cast<EventBufferBase*>(resolveBuffer()); }
    // Events of the resolved buffer; 0 when the outport resolves to none.
    uint getEventCount() const noexcept;
    // Audio thread, at the start of a block: keeps only the last event, re-stamped kCarriedOver, so that the
    // value in force stays visible at the block start.
    void carryOverLastEvent() noexcept;
    // The shared empty note source (code 12, capacity 0).
    static EventOutport* getEmptyNoteOutport();

protected:
    EventOutport() = default;
};

class DiscreteParameterOutport : public EventOutport {
public:
    DiscreteParameterOutport(PortType code, std::uint16_t capacity) : EventOutport(code, capacity) {}
    // The shared boolean outport (code 26), holding exactly one event: time 0, value false.
    static DiscreteParameterOutport* getZeroOutport();
};

class ProxyEventOutport : public EventOutport {
public:
    ProxyEventOutport() = default;
};

} // namespace engine
