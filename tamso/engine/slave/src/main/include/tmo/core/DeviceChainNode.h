#pragma once

// DeviceChainNode: the node of a device chain, the devices a track's signal
// passes through. Inports: 0 audio, 1 notes, 2 the clip gate (bool values),
// 3 the track's delayed playback audio. Outports: 0 the chain's audio (the
// pre-fader signal), 1 its notes. Without devices the chain passes inport 0
// to outport 0 and inport 1 to outport 1. It holds its own input delay and
// note delay, both set to the track's compensation latency, and hears every
// block from its owner whether notes or non-silent audio reach it, so that a
// silent idle chain can stop processing.
//
// Made on the "Object Manager" thread; wired and run on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class DeviceChainNode : public ComponentNode {
public:
    static constexpr engine::uint AUDIO_INPORT = 0;
    static constexpr engine::uint NOTE_INPORT = 1;
    static constexpr engine::uint CLIP_GATE_INPORT = 2;
    static constexpr engine::uint PLAYBACK_INPORT = 3;
    static constexpr engine::uint INPORT_COUNT = 4;

    explicit DeviceChainNode(EngineObject* chain) : ComponentNode(chain)
    {
        audio.setForward(engine::AudioOutport::getZeroOutport(2));
        notes.setForward(engine::EventOutport::getEmptyNoteOutport());
    }

    void connectInport(engine::uint port, const engine::Outport* outport) override
    {
        if (port >= INPORT_COUNT) {
            return;
        }
        inputs[port] = outport;
        if (port == AUDIO_INPORT) {
            audio.setForward(outport != nullptr ? const_cast<engine::Outport*>(outport)
                                                : engine::AudioOutport::getZeroOutport(2));
        } else if (port == NOTE_INPORT) {
            notes.setForward(outport != nullptr ? const_cast<engine::Outport*>(outport)
                                                : engine::EventOutport::getEmptyNoteOutport());
        }
    }
    // 0 the audio, 1 the notes.
    engine::Outport* getOutport(engine::uint port) override
    {
        return port == 0 ? static_cast<engine::Outport*>(&audio) : port == 1 ? &notes : nullptr;
    }
    const engine::Outport* getInput(engine::uint port) const noexcept
    {
        return port < INPORT_COUNT ? inputs[port] : nullptr;
    }

    // The track's compensation latency, in samples.
    void setInputDelay(int32_t samples) noexcept { inputDelay = samples; }
    void setEventDelay(int32_t samples) noexcept { eventDelay = samples; }
    int32_t getInputDelay() const noexcept { return inputDelay; }
    int32_t getEventDelay() const noexcept { return eventDelay; }

    // Told by the owner before it refreshes this node's process function.
    void setNotesPresent(bool value) noexcept { notesPresent = value; }
    void setAudioPresent(bool value) noexcept { audioPresent = value; }
    bool areNotesPresent() const noexcept { return notesPresent; }
    bool isAudioPresent() const noexcept { return audioPresent; }

    // The document-wide clear: every device forgets its buffers.
    virtual void clearAllBuffers() {}

protected:
    const engine::Outport* inputs[INPORT_COUNT] = {};
    engine::ProxyAudioOutport audio;
    engine::ProxyEventOutport notes;
    int32_t inputDelay = 0;
    int32_t eventDelay = 0;
    bool notesPresent = false;
    bool audioPresent = false;
};

} // namespace tmo::core
