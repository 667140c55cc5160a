#pragma once

// SelectableAudioSourceNode: an audio signal that a track or device offers
// to routing (a track's pre-fader, post-fader and delayed post-fader
// signals; a device's output). It does no processing: its owner points it at
// the outport it exposes (`setSourceOutport`), and readers read that
// outport's buffer in place (none until the owner sets one).
//
// Message 0: the recording delay (samples).
//
// Made on the "Object Manager" thread; pointed and read on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/routing/AudioSourceNode.h"

namespace tmo::core {

class SelectableAudioSourceNode : public AudioSourceNode {
public:
    enum Message : uint32_t { RECORDING_DELAY_MESSAGE = 0 };

    // Reads the model's bus type and delay when it has a selectable audio source.
    explicit SelectableAudioSourceNode(EngineObject* source);

    // `outport` null: none.
    void setSourceOutport(engine::Outport* outport) noexcept { exposed = static_cast<engine::AudioOutport*>(outport); }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? exposed : nullptr; }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    const engine::AudioBuffer* getAudioBuffer() const override
    {
        return exposed != nullptr ? exposed->resolveAudio() : nullptr;
    }
    engine::AudioOutport* getAudioOutport() const override { return exposed; }
    int32_t getRecordingCompensationDelay(uint32_t callerDelay, uint32_t engineDelay) const override
    {
        return recordingDelay;
    }

    uint32_t channels = 2;
    engine::AudioOutport* exposed = nullptr;
    int32_t recordingDelay = 0;
};

} // namespace tmo::core
