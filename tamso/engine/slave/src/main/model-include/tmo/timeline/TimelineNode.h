#pragma once

// TimelineNode: the base of every timeline's node. A timeline node does no
// audio work of its own; its parents and the sequencers read it. It keeps one
// ordered list of child nodes per child kind (at most four kinds), and the
// lists own their children: a child still listed is deleted with this node.
//
// Child edits (audio thread, while a batch is applied): add inserts at the
// index (past the end appends) and makes this node the child's parent;
// remove and clear only detach, they never delete (the node manager deletes
// a child once its object goes); a kind the class does not have is ignored.
//
// Threads: made and built on the "Object Manager" thread, then touched only
// by the audio thread, and deleted on the model thread after the audio thread
// has let go of it.

#include <cstddef>
#include <cstdint>

#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class TimelineNode : public EngineObjectNode {
public:
    static constexpr uint32_t MAX_CHILD_KINDS = 4;

    explicit TimelineNode(EngineObject* timeline) : EngineObjectNode(timeline) {}

    // The number of child kinds of the class: 0 to MAX_CHILD_KINDS.
    virtual uint32_t getChildKindCount() const { return 0; }

    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;

    // The children of `kind` (an empty list for a kind the class lacks).
    const NodeChildContainerBase& getChildren(uint32_t kind) const noexcept;
    // Audio thread: every event the timeline holds counts as changed for the
    // sequencers playing it. Nothing here.
    virtual void invalidateEvents() {}

    // The child of `kind` at `index`, or none.
    EngineObjectNode* getChild(uint32_t kind, std::size_t index) const noexcept
    {
        const NodeChildContainerBase& list = getChildren(kind);
        return index < list.size() ? list.at(index) : nullptr;
    }

protected:
    // After a child was added, and before one is taken out. Nothing here.
    virtual void onChildAdded(uint32_t kind, EngineObjectNode* child, std::size_t index) {}
    virtual void onChildRemoved(uint32_t kind, EngineObjectNode* child, std::size_t index) {}

    // Model thread, while the node is built: appends a child without an edit.
    void adoptChild(uint32_t kind, EngineObjectNode* child);

private:
    OwnedNodeChildContainerBase childLists[MAX_CHILD_KINDS];
};

} // namespace tmo::core
