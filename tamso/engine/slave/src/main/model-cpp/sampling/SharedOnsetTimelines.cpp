/*
 * Builds the node for a set of onset timelines by creating each timeline's node and handing it to
 * adoptTimeline, which appends it; empty slots are skipped.
 */
#include "tmo/sampling/SharedOnsetTimelines.h"

#include "tmo/timeline/OnsetEventTimeline.h"
#include "tmo/sampling/SharedOnsetTimelinesNode.h"

namespace tmo::core {

EngineObjectNode* SharedOnsetTimelines::instantiateNode()
{
    auto* node = new SharedOnsetTimelinesNode(this);
    for (uint64_t i = 0; i < getTimelinesCount(); ++i) {
        if (Timeline* timeline = getTimelinesAt(i)) {
            node->adoptTimeline(timeline->createNode<OnsetEventTimelineNode>());
        }
    }
    return node;
}

} // namespace tmo::core
