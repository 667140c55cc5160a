#pragma once

// DestinationIoBusNode: the common node of routing destinations. It keeps
// the nodes of the sources connected to its model object, in the model's
// order, and reads their current block when its process function runs; it
// never runs a source (each source is produced by its owner earlier in the
// same chunk). Source nodes are not owned: they belong to their own model
// objects and outlive their place in the list.
//
// Life cycle: made on the "Object Manager" thread by the destination's
// `instantiateNode`, which lists the nodes of the model's sources
// (`listModelSources`, making missing ones); `build` connects each. Then
// the list changes only on the audio thread through messages 0 (insert: int32
// index, node), 1 (remove: int32 index, node) and 2 (clear).

#include <cstdint>
#include <vector>

#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class PrefetchPlan;
}

namespace tmo::core {

class DestinationIoBusNode : public EngineObjectNode {
public:
    enum Message : uint32_t { INSERT_SOURCE_MESSAGE = 0, REMOVE_SOURCE_MESSAGE = 1, CLEAR_SOURCES_MESSAGE = 2 };
    static constexpr std::size_t SOURCE_RESERVE = 64;

    // Throws std::bad_alloc.
    explicit DestinationIoBusNode(EngineObject* destination);

    // Destinations offer no ports; their owners read their outputs directly.
    engine::Outport* getOutport(engine::uint port) override { return nullptr; }

    // Model thread, before `build`: the nodes of the model's "sources", in
    // order, made when missing (a destination without a model lists none).
    void listModelSources();

    // Connects every listed source in order.
    void build() override;
    // Audio thread: 0, 1, 2 above; other ids are ignored.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Audio thread (or the model thread while building). The source's record
    // is chosen again; the first source wakes the parent chain.
    virtual void connectSource(uint32_t index);
    // Audio thread, before the entry leaves the list.
    virtual void disconnectSource(uint32_t index) {}

    std::size_t getSourceCount() const noexcept { return sources.size(); }
    EngineObjectNode* getSource(std::size_t index) const noexcept { return sources[index]; }
    // Audio thread (or while building): the lines a block of the destination reads first, its source list
    // and each source's exposed outport included; never allocates.
    virtual void addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept;

protected:
    // Whether a node may be listed here (audio destinations list audio
    // sources, note destinations note sources); others are ignored.
    virtual bool acceptsSource(EngineObjectNode* node) const { return node != nullptr; }

    std::vector<EngineObjectNode*> sources;
};

} // namespace tmo::core
