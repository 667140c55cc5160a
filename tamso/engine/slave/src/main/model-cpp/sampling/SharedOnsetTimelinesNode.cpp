/*
 * Keeps an ordered list of timeline nodes and sets itself as the parent of those it takes in,
 * resetting the parent of those it lets go.
 */
#include "tmo/sampling/SharedOnsetTimelinesNode.h"

namespace tmo::core {

void SharedOnsetTimelinesNode::adoptTimeline(OnsetEventTimelineNode* timeline)
{
    if (timeline != nullptr) {
        timelines.insert(timeline, timelines.size());
        timeline->setParent(this);
    }
}

void SharedOnsetTimelinesNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind == TIMELINES_KIND && child != nullptr) {
        timelines.insert(child, index);
        child->setParent(this);
    }
}

void SharedOnsetTimelinesNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    // The parent is reset only if the removal succeeded, so a failed one leaves the child as it
    // was.
    if (kind == TIMELINES_KIND && child != nullptr && timelines.remove(child, index)) {
        child->setParent(nullptr);
    }
}

void SharedOnsetTimelinesNode::clearChildNodes(uint32_t kind)
{
    if (kind != TIMELINES_KIND) {
        return;
    }
    // Parents are reset first, because the list is the only way to reach the children here.
    for (EngineObjectNode* child : timelines) {
        child->setParent(nullptr);
    }
    timelines.clear();
}

} // namespace tmo::core
