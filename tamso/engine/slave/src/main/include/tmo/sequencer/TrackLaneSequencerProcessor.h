#pragma once

// TrackLaneSequencerProcessor: the second stage of a track's playback chain.
// It passes on the track sequencer's clip events (inport 0) that concern the
// track's arrangement lane and its launcher clips, on its outport 0: clip
// starts (a seed of 0 replaced by the audio thread's next random number)
// and stops, arrangement starts (carrying the lane), arrangement stops and
// relocations while stopped (both flagged as arrangement events). The other
// kinds (back to the arrangement, slot recording, content changes) stay
// with the track sequencer's outport, which the recorder reads directly.
//
// Made on the "Object Manager" thread through its factory (layout: in [22],
// out [22]); the track node sets the lane; run on the audio thread. The
// output doubles its capacity when full.

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class EngineObjectNode;

class TrackLaneSequencerProcessor : public engine::DynamicPortsProcessor {
public:
    TrackLaneSequencerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }

    // The lane's node, or none when the timeline has no lane.
    void setLane(EngineObjectNode* node) noexcept { lane = node; }

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    EngineObjectNode* lane = nullptr;
};

} // namespace tmo::core
