#pragma once

// SamplerResourceComponentNode: the node of a sampler device's resource
// component. It publishes the data object of the resource that plays now on
// its one outport (pointer events), at time 0 of the block after every
// change: first the component's own resource when the node is built, then
// each "playback_resource" message (0: the resource's node, or null).
//
// The node holds a counted reference on the data it publishes, so players
// that read the pointer never find it freed. Resource nodes belong to the
// node manager, except the node of the component's own resource once that
// resource went with the component: nobody queues its deletion then, and
// this node deletes it with itself.
//
// Threads: built on the model thread; messages and the process function on
// the audio thread.

#include <cstdint>

#include "tmo/component/ComponentNode.h"

namespace engine {
class EventOutport;
}

namespace tmo::core {
class SamplerResourceData;
}

namespace tmo::common_atoms {

class SamplerResourceComponentNode final : public tmo::core::ComponentNode {
public:
    static constexpr uint32_t PLAYBACK_RESOURCE_MESSAGE = 0;
    static constexpr uint32_t RESOURCE_PORT_TYPE = 28;
    static constexpr uint16_t RESOURCE_PORT_CAPACITY = 1024;

    explicit SamplerResourceComponentNode(tmo::core::EngineObject* component);
    ~SamplerResourceComponentNode() override;

    void build() override;
    engine::Outport* getOutport(engine::uint port) override;
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getOutputPortType(uint32_t index) const override { return RESOURCE_PORT_TYPE; }
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);
    void forgetPart(tmo::core::EngineObjectNode* part) override;

    tmo::core::SamplerResourceData* getPlaybackData() const noexcept { return playbackData; }

private:
    void setPlaybackData(tmo::core::SamplerResourceData* data) noexcept;

    engine::EventOutport* resourceOutport = nullptr;
    tmo::core::SamplerResourceData* playbackData = nullptr;
    // The own resource's node, held as a part.
    tmo::core::EngineObjectNode* ownResourceNode = nullptr;
    bool resourceChanged = false;
};

} // namespace tmo::common_atoms
