#pragma once

// TrackAutomationLanesProcessor: plays a track's automation lanes. Its two
// inports take the clip events of the clip sequencer (0) and of the lane
// sequencer (1); it has no outport: each lane writes into its parameter. The
// lanes are the track node's children of kind 0, kept here in model order;
// the processor does not own them.
//
// Made on the "Object Manager" thread; lanes edited and run on the audio
// thread.

#include <cstddef>

#include "engine/core/DynamicPortsProcessor.h"
#include "tmo/core/NodeChildContainer.h"

namespace tmo::core {

class AutomationLaneNode;

class TrackAutomationLanesProcessor : public engine::DynamicPortsProcessor {
public:
    TrackAutomationLanesProcessor(const engine::PortLayout* layout,
                                  const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }

    void insertLane(AutomationLaneNode* lane, std::size_t index);
    // Answers whether the lane was held.
    bool removeLane(AutomationLaneNode* lane, std::size_t index);
    void clearLanes() noexcept { lanes.clear(); }
    const SharedNodeChildContainer<AutomationLaneNode>& getLanes() const noexcept { return lanes; }

    void process(const engine::Context* context) {}

private:
    SharedNodeChildContainer<AutomationLaneNode> lanes;
};

} // namespace tmo::core

#include "tmo/core/AutomationLaneNode.h"

namespace tmo::core {

inline void TrackAutomationLanesProcessor::insertLane(AutomationLaneNode* lane, std::size_t index)
{
    lanes.insert(lane, index);
}

inline bool TrackAutomationLanesProcessor::removeLane(AutomationLaneNode* lane, std::size_t index)
{
    return lanes.remove(lane, index);
}

} // namespace tmo::core
