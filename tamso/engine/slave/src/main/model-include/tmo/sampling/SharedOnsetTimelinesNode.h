#pragma once

// SharedOnsetTimelinesNode: the audio side of the document's shared onset
// timelines, owned by a document state's node. Its children of kind 0 are the
// onset timelines' nodes in the model's order: filled when the node is made,
// then changed by the model's edits (other kinds are ignored). Removing or
// clearing only detaches; a child still listed is deleted with this node. It
// has no ports and no process function.

#include <cstddef>
#include <cstdint>

#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class SharedOnsetTimelinesNode : public EngineObjectNode {
public:
    static constexpr uint32_t TIMELINES_KIND = 0;

    using EngineObjectNode::EngineObjectNode;

    // Model thread, while the node is made: appends without an edit.
    void adoptTimeline(OnsetEventTimelineNode* timeline);

    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;

    const NodeChildContainer<OnsetEventTimelineNode>& getTimelines() const noexcept { return timelines; }

private:
    NodeChildContainer<OnsetEventTimelineNode> timelines;
};

} // namespace tmo::core
