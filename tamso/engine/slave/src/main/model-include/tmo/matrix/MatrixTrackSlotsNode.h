#pragma once

// The nodes of a track's launcher column: one MatrixSlotNode per slot, held
// in slot order (top first) by the track's MatrixTrackSlotsNode, which the
// track node holds and the follow actions read (LauncherColumn).
//
// A slot node holds the node of the slot's clip, or none; message 0 (a node
// reference, none allowed) replaces it. The slot node deletes the clip node
// it still holds with itself; a held clip node whose own deletion comes
// first is forgotten (part holder), and one replaced through message 0 is
// let go, so each clip node is freed once.
//
// The slots node owns its slot nodes: child kind 0 only (add at an index,
// remove at an index, neither deletes); any other kind is a fatal state
// ("Unknown child type").
//
// Threads: made and built on the "Object Manager" thread; messages and child
// edits on the audio thread, where the track reads the column.

#include <cstddef>
#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/matrix/FollowActionTargets.h"

namespace tmo::core {

class ClipEventNode;

class MatrixSlotNode : public EngineObjectNode {
public:
    static constexpr uint32_t CLIP_MESSAGE = 0;

    explicit MatrixSlotNode(EngineObject* slot) : EngineObjectNode(slot) {}
    ~MatrixSlotNode() override;

    // Model thread: takes the node of the slot's clip (made on demand).
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void forgetPart(EngineObjectNode* part) override;

    ClipEventNode* getClipNode() const noexcept { return clipNode; }
    // Holds `clip` (none allowed), letting go of the previous one.
    void holdClip(ClipEventNode* clip) noexcept;

private:
    ClipEventNode* clipNode = nullptr;
};

class MatrixTrackSlotsNode : public ComponentNode, public LauncherColumn {
public:
    static constexpr uint32_t SLOTS_KIND = 0;

    explicit MatrixTrackSlotsNode(EngineObject* slots);
    ~MatrixTrackSlotsNode() override;

    // Model thread: adds the node of every slot in order.
    void build() override;
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void forgetPart(EngineObjectNode* part) override;

    std::size_t getSlotCount() const noexcept override { return slots.size(); }
    ClipEventNode* getClipAt(std::size_t index) const noexcept override
    {
        return index < slots.size() ? slots.get(index)->getClipNode() : nullptr;
    }
    MatrixSlotNode* getSlot(std::size_t index) const noexcept
    {
        return index < slots.size() ? slots.get(index) : nullptr;
    }
    // The slot holding `clip` first from the top, -1 for none.
    int64_t findSlotOf(const ClipEventNode* clip) const noexcept;

private:
    SharedNodeChildContainer<MatrixSlotNode> slots;  // held: deleted with this node unless queued
};

} // namespace tmo::core
