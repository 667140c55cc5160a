#pragma once

// ClipSequencerProcessor: the third stage of a track's playback chain. It
// reads the lane sequencer's clip events (inport 0) and plays the clips of
// the lane: outport 0 the clip events for the note lanes and the automation,
// outport 1 the clip gate (bool values: whether a clip sounds), outport 2 the
// clip-playback events the recorder reads. It counts what it plays in
// `clipCounter`, which the track copies into its feedback record.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class EngineObjectNode;

class ClipSequencerProcessor : public engine::DynamicPortsProcessor {
public:
    ClipSequencerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }

    // The track's "track_type" value: 0 instrument, 1 audio, 2 hybrid.
    void setTrackType(int32_t type) noexcept { trackType = type; }
    void setLane(EngineObjectNode* node) noexcept { lane = node; }
    int32_t getClipCounter() const noexcept { return clipCounter; }

    void process(const engine::Context* context) {}

    int32_t trackType = 0;
    EngineObjectNode* lane = nullptr;
    int32_t clipCounter = 0;
};

} // namespace tmo::core
