#pragma once

// DeviceChainMixerModuleNode: the mixer module that ends a nested device
// chain. Besides the channel strip of MixerModuleNode it has an effective
// mute, own mute OR the enclosing track's mute, which its sends (and its mute
// rule) follow, and three sources that offer its signal to routing: before
// the fader (its input), after the fader (the mute stage's output) and after
// the fader with its output alignment delay.
//
// Inport 1 of the effective mute starts on the module's own mute; the track
// binding (BindToTrackRunnable) moves it to the track mixer's mute at the end
// of the object-manager event in which the node was made, through message
// BIND_TRACK_MUTE_MESSAGE (the track mute's outport, a sender pointer) applied
// on the audio thread. A module outside any track keeps its own mute on both
// inports.
//
// Made and built on the "Object Manager" thread; the block on the audio
// thread.

#include "tmo/device/MixerModuleNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"

namespace engine {
class BoolOrProcessor;
}

namespace tmo::core {

class DeviceChainMixerModuleNode : public MixerModuleNode {
public:
    // The model's source objects (each may be null: a source of its own).
    struct Sources {
        EngineObject* preFader = nullptr;
        EngineObject* postFader = nullptr;
        EngineObject* postFaderWithCompensation = nullptr;
    };

    // Model to node, after the mixer module's own messages.
    static constexpr uint32_t BIND_TRACK_MUTE_MESSAGE = 3;

    // Throws engine::BadAllocation.
    DeviceChainMixerModuleNode(EngineObject* module, const Setup& setup, const Sources& sources);
    ~DeviceChainMixerModuleNode() override;

    // The effective mute first, then the mixer module's build, then its
    // inports on the module's own mute.
    void build() override;
    // The effective mute's outport 0.
    engine::Outport* muteSourceOutport() override;
    // The pre-fader source follows the module's input.
    void onInputConnected() override;
    // Audio thread: BIND_TRACK_MUTE_MESSAGE; the rest go to the mixer module.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Inport 1 of the effective mute: the track mixer's mute state. The audio
    // thread, or the model thread while no engine runs the node.
    void bindTrackMute(engine::Outport* trackMute);

    engine::BoolOrProcessor* getEffectiveMute() const noexcept { return effectiveMute; }
    SelectableAudioSourceNode& getPreFaderSource() noexcept { return preFaderSource; }
    SelectableAudioSourceNode& getPostFaderSource() noexcept { return postFaderSource; }
    SelectableAudioSourceNode& getCompensatedPostFaderSource() noexcept { return compensatedSource; }

private:
    engine::BoolOrProcessor* effectiveMute = nullptr;
    SelectableAudioSourceNode preFaderSource;
    SelectableAudioSourceNode postFaderSource;
    SelectableAudioSourceNode compensatedSource;
};

} // namespace tmo::core
