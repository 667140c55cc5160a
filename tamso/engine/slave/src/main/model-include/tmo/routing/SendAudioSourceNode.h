#pragma once

// SendAudioSourceNode: an audio source whose audio its owner pushes in (a
// send, the monitoring router, a device's audio output): it carries the
// pulled outport by reference and falls silent, for readers of its buffer,
// while any mixer of its mute list is muted (the first value of the block on
// the mixer's mute node). The outport itself stays unmuted for readers that
// take the outport. No messages and no process function.
//
// The mute list holds mixer nodes as kind-0 children (not owned; they may
// live in other tracks). Any other kind stops the process.
//
// Made on the "Object Manager" thread; list edits and reads on the audio
// thread.

#include <cstdint>
#include <vector>

#include "engine/port/Outport.h"
#include "tmo/routing/AudioSourceNode.h"
#include "tmo/routing/MutingNode.h"

namespace tmo::core {


class SendAudioSourceNode : public AudioSourceNode {
public:
    static constexpr uint32_t MUTE_LIST_KIND = 0;
    static constexpr std::size_t MUTE_LIST_RESERVE = 16;

    // Throws std::bad_alloc. Reads the model's bus type.
    explicit SendAudioSourceNode(EngineObject* source);

    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    // Model thread: the nodes of the model's mixers, each at its index. A
    // second call lists nothing twice: the list is rebuilt.
    void refreshSettingsNode() override;

    const engine::AudioBuffer* getAudioBuffer() const override;
    engine::AudioOutport* getAudioOutport() const override { return pulled; }
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? pulled : nullptr; }

    // Whether a listed mixer is muted in this block.
    bool isMutedByList() const noexcept;

    void setPulledOutport(engine::AudioOutport* outport) noexcept { pulled = outport; }
    std::size_t getMuteListSize() const noexcept { return muteList.size(); }

    uint32_t channels = 2;

protected:
    engine::AudioOutport* pulled = nullptr;
    std::vector<MutingNode*> muteList;
};

} // namespace tmo::core
