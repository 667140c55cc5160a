#pragma once

// The audio side of a multisample: the zone nodes, kept as children of kind
// 0 of the resource's node in the model's order, with flat copies of their
// bounds, crossfade widths, logic and parameters; and the resource's data
// object, which answers a player's trigger with the zones to play and their
// crossfade gains, taking turns among round-robin zones.
//
// Ownership: the node manager deletes every zone node and every resource
// node whose model object is released on its own; the resource node lists
// its zones, and a zone node names its sample's node. When a node goes with
// its object, the objects that object owned go too, and nobody queues their
// nodes' deletions: the resource node deletes the zone nodes it lists whose
// objects are gone, and a zone node its sample's node when its object is
// gone. The model queues a clear of the children before its zone list is
// cleared, so the list never names a zone node that is gone.
//
// Threads: built on the model thread; messages and child edits on the audio
// thread between blocks; zone queries on the threads of the players, which
// a spin lock per resource serialises (players of one multisample may run
// in parallel).

#include <atomic>
#include <cstdint>

#include "tmo/engine/NodeChildContainer.h"
#include "tmo/sampling/SingleSampleResourceNode.h"

namespace tmo::core {

class MultiSampleResourceNode;

class MultisampleZoneNode final : public EngineObjectNode {
public:
    enum Message : uint32_t {
        FIRST_BOUND = 0,   // 0 to 11: bounds and crossfade widths in member order
        ZONE_LOGIC = 12,
        FIRST_PARAMETER = 13, // 13 to 15
        RESOURCE = 16,
    };
    enum Logic : int32_t { ALWAYS_PLAY = 0, ROUND_ROBIN = 1 };

    using EngineObjectNode::EngineObjectNode;
    ~MultisampleZoneNode() override;

    // Model thread: the zone's current values and its sample's node.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void forgetPart(EngineObjectNode* part) override;

    // The crossfade gain at a point inside the ranges, 0 outside.
    float gainAt(int key, int velocity, int select) const noexcept;
    bool contains(int key, int velocity, int select) const noexcept;
    // The round-robin corners the zone covers at a point inside its ranges.
    uint32_t cornerMask(int key, int velocity, int select) const noexcept;

    SingleSampleResourceNode* resourceNode = nullptr;
    // lowKey, highKey, lowVelocity, highVelocity, lowSelect, highSelect,
    // then the six crossfade widths in the same order.
    int32_t bounds[12] = {0, 127, 1, 127, 0, 127, 0, 0, 0, 0, 0, 0};
    int32_t lastPlayed = 0;
    double zoneParameters[3] = {};
    int32_t zoneLogic = ALWAYS_PLAY;
};

class MultisampleResourceData final : public SamplerResourceData {
public:
    void forEachZone(int key, int velocity, int select, int voiceStackIndex, ZoneCallback callback) override;

    // Null once the node is detached: the data then plays nothing.
    std::atomic<MultiSampleResourceNode*> node{nullptr};
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
};

class MultiSampleResourceNode final : public SamplerResourceNode {
public:
    static constexpr uint32_t ZONES_KIND = 0;
    static constexpr uint32_t kMaxPendingPlays = 64;

    using SamplerResourceNode::SamplerResourceNode;
    ~MultiSampleResourceNode() override;

    // Model thread: the model's zones become the children; a fresh data
    // object replaces any earlier one.
    void build() override;
    void onDetach() override;

    // Kind 0 only; any other kind stops the process.
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;

    SamplerResourceData* getResourceData() const noexcept override { return data; }
    const SharedNodeChildContainer<MultisampleZoneNode>& getZones() const noexcept { return zones; }
    uint64_t getPendingPlayCount() const noexcept { return pendingPlayCount; }

    // Under the data's lock.
    void selectZones(int key, int velocity, int select, int voiceStackIndex, ZoneCallback callback);

private:
    struct PendingPlay {
        uint64_t zoneIndex;
        int32_t counter;
    };

    MultisampleResourceData* data = nullptr;
    SharedNodeChildContainer<MultisampleZoneNode> zones;
    int32_t triggerCounter = 0;
    PendingPlay pendingPlays[kMaxPendingPlays] = {};
    uint64_t pendingPlayCount = 0;
};

} // namespace tmo::core
