#pragma once

// TrackFeedbackNode: publishes a track's launcher state to the user
// interface through shared memory, every block, as a packed little-endian
// record of 14 bytes:
//
//   0  1  playback kind (0 nothing, 1 a launcher clip plays, 2 recording into a slot)
//   1  4  clip counter (int32)
//   5  4  float: beats since the launch (0 while the kind is 0)
//   9  1  a follow action is pending (0 or 1)
//  10  4  float: beats left
//
// The track sequencer writes the fields; the track node copies the clip
// counter after every block. A reader may see a record mixed from two blocks.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

class TrackFeedbackNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t RECORD_SIZE = 14;

    // `feedback` may be none (a track without the member: nothing is shown).
    explicit TrackFeedbackNode(EngineObject* feedback) : SharedMemoryAnalysisAtomNode(feedback) {}

    void process(const engine::Context* context);

    int32_t playbackKind = 0;
    int64_t launchTime = 0;
    int32_t clipCounter = 0;
    bool followActionPending = false;
    int64_t beatsLeft = 0;

protected:
    // While somebody looks and the helper can hold a record.
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;
};

} // namespace tmo::core
