#pragma once
// Source outports that tests write directly and connect to the processor under test.

#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include <memory>
#include <vector>

namespace engine::test {

// An audio source of `channels` channels and `frames` frames.
struct AudioSource {
    std::unique_ptr<AudioOutport> port;
    AudioSource(uint channels, uint frames) : port(new AudioOutport(frames, channels)) {}
    AudioBuffer& buffer() const { return *port->getBuffer(); }
    // A compressed buffer of `value` in every channel.
    void constant(float value) const {
        for (int i = 0; i < 8; ++i)
            buffer().samples()[i] = value;
        buffer().layout = 0;
    }
    // Uncompressed samples, frame-interleaved.
    void set(const std::vector<float>& samples) const {
        std::copy(samples.begin(), samples.end(), buffer().samples());
        buffer().layout = buffer().channels;
    }
};

// An event source of port type `code` (room for 64 events, growing).
struct EventSource {
    std::unique_ptr<Outport> port;
    explicit EventSource(PortType code) : port(Outport::create(code, 0)) {}
    EventBufferBase& events() const { return *static_cast<EventOutport*>(port.get())->getBuffer(); }
    template <class T>
    void send(std::initializer_list<T> list) const {
        events().clear();
        for (const T& event : list)
            events().append(event);
    }
};

} // namespace engine::test
