#pragma once

// TrackSequencerProcessor: the first stage of a track's playback chain. It
// decides what the track plays (the arrangement, a launcher clip or nothing)
// and sends the clip events that start and stop it on its outport 0 (clip
// events). The track node makes it through its factory with one clip-event
// outport, hands it the track node, the mode and the armed state, and runs
// it first in every block (the master track's earlier, before the inputs).
//
// Made on the "Object Manager" thread; settings and the block run on the
// audio thread.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"

namespace tmo::core {

class EngineObjectNode;
class TrackNode;

class TrackSequencerProcessor : public engine::DynamicPortsProcessor {
public:
    // What the track plays when the node is built.
    enum Mode : int32_t {
        arrangementMode = 0,
        launcherClipMode = 1,
        stoppedMode = 2,
    };

    TrackSequencerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    {
        configurePorts(layout, argument);
    }

    void setTrackNode(TrackNode* node) noexcept { trackNode = node; }
    // `clip` is the launcher clip's node in launcherClipMode, else none.
    void setMode(int32_t newMode, EngineObjectNode* clip) noexcept
    {
        mode = newMode;
        clipNode = clip;
    }

    // The block routine; the track node calls it through the stored record.
    void process(const engine::Context* context) {}

    TrackNode* trackNode = nullptr;
    int32_t mode = stoppedMode;
    EngineObjectNode* clipNode = nullptr;
    // Whether a launcher clip keeps playing while the track records into
    // another slot; follows whether the track has a note input.
    bool keepPlayingWhileRecording = false;
    bool armed = false;
    // Set when the track's activity changed: the next block takes up the
    // transport's position afresh.
    bool resyncRequested = false;
};

} // namespace tmo::core
