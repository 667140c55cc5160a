#pragma once

// LastVoiceAtomNode: the node of the last-voice atoms, which pass on, as
// one plain output, the per-voice signal of the most recently started voice
// that is still active in the enclosing root generic module (audio, or
// integer events for "last_voice_int_event_atom"). The newest activated
// voice takes over at once; when the followed voice is freed, the active
// voice found last in the module's active list takes over; with none the
// output is silent (audio) or empty (events).
//
// The node is its own processor: after each change of the followed voice it
// runs once to point its output proxy at that voice's source, then sleeps.
//
// Threads: built on the model thread, which reserves the per-voice sources
// for the voice states' limit; everything else on the audio thread, without
// allocating.

#include <cstdint>
#include <vector>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::common_atoms {

class LastVoiceAtomNode final : public core::ComponentNode {
public:
    // Model thread.
    explicit LastVoiceAtomNode(core::EngineObject* atom);

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    void build() override;
    void setChannelCount(uint32_t count) override;
    void activate() override;
    void deactivate() override;
    void activateVoice(engine::uint voice) override;
    void deactivateVoice(engine::uint voice) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override { return index == 0 ? portType : DEFAULT_PORT_TYPE; }
    uint32_t getOutputPortType(uint32_t index) const override { return index == 0 ? portType : DEFAULT_PORT_TYPE; }
    bool hasVoiceInports() const override { return channelCount > 1; }
    bool hasMultipleChannels() const override { return channelCount > 1; }

    // Points both proxies at their silent or empty outports.
    void resetSources();
    // Points the proxy at the followed voice's source, then sleeps.
    void process(const engine::Context* context);

    int32_t getCurrentVoice() const noexcept { return currentVoice; }
    // The engine port type the atom's class and channel count give (30: none).
    static uint32_t portTypeOf(core::EngineObject* atom);

private:
    bool isAudio() const noexcept { return portType <= 7; }
    void pointAt(const engine::Outport* source);
    void enable();

    engine::ProxyAudioOutport audioOut;
    engine::ProxyEventOutport eventOut;
    std::vector<const engine::Outport*> voiceSources;
    uint32_t portType;
    int32_t channels = 0;
    int32_t currentVoice = -1;
};

} // namespace tmo::common_atoms
