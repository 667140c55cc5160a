#pragma once

// TimelineNode: the base of the nodes of timelines (a track's timeline,
// clip content and event timelines). A timeline node does no audio work of
// its own; its parents and the sequencers that play it read its data on the
// audio thread. It keeps one list of child nodes per child kind, in model
// order.
//
// Made on the "Object Manager" thread; children edited on the audio thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tmo/core/EngineObjectNode.h"
#include "tmo/core/NodeChildContainer.h"

namespace tmo::core {

class TimelineNode : public EngineObjectNode {
public:
    explicit TimelineNode(EngineObject* timeline) : EngineObjectNode(timeline) {}

    // The number of child kinds.
    virtual uint32_t getChildKindCount() const { return 0; }

    // The child of `kind` at `index`, or none.
    EngineObjectNode* getChild(uint32_t kind, std::size_t index) const noexcept
    {
        if (kind >= children.size() || index >= children[kind]->size()) {
            return nullptr;
        }
        return children[kind]->at(index);
    }

protected:
    std::vector<NodeChildContainerBase*> children;
};

} // namespace tmo::core
