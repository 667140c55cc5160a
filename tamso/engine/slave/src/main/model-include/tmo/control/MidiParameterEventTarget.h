#pragma once

// MidiParameterEventTarget: what a MIDI parameter node writes its messages
// into, the container that took it as a child (a track's MIDI parameter
// container sets the link). Audio thread.

namespace engine {
class EventBufferBase;
}

namespace tmo::core {

class MidiParameterEventTarget {
public:
    // The buffer the parameters' note events are collected in, or none.
    virtual engine::EventBufferBase* getParameterEvents() noexcept = 0;

protected:
    ~MidiParameterEventTarget() = default;
};

} // namespace tmo::core
