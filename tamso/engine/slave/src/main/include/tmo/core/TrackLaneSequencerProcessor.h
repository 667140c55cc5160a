#pragma once

// TrackLaneSequencerProcessor: the second stage of a track's playback chain.
// It turns the track sequencer's clip events (inport 0) into the events of
// the lane it plays, sent on its outport 0 (clip events). The track node
// gives it the first lane of the track's timeline.
//
// Made on the "Object Manager" thread; run on the audio thread.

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

    void process(const engine::Context* context) {}

    EngineObjectNode* lane = nullptr;
};

} // namespace tmo::core
