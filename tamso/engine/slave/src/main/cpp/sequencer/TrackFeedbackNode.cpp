/*
 * Packs the playback state that TrackSequencerProcessor leaves in its fields into a byte record in
 * shared memory, with nothing written when no record is mapped.
 */
#include "tmo/sequencer/TrackFeedbackNode.h"

#include "engine/core/Context.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

engine::ProcessableAndProcessFunc TrackFeedbackNode::chooseReadoutProcessFunc(engine::ProcessableOptions*)
{
    if (!sharedMemory) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &TrackFeedbackNode::process);
}

void TrackFeedbackNode::process(const engine::Context* context)
{
    const SharedMemoryRecordWriter writer(getRecord(), RECORD_SIZE);
    if (!writer) {
        return;
    }
    int64_t position = 0;
    if (context != nullptr) {
        position = context->beatTimeTable != nullptr ? context->beatTimeTable[0] : context->blockBeatTime;
    }
    // BeatTime has 32 fractional bits, so a difference of 3 << 32 is stored as 3.0. With playback
    // kind 0 the launch time means nothing and 0 is stored.
    const float sinceLaunch = playbackKind != 0 ? float(double(position - launchTime) / 4294967296.0) : 0.0f;
    writer.store(0, uint8_t(playbackKind));
    writer.store(1, clipCounter);
    writer.store(5, sinceLaunch);
    writer.store(9, uint8_t(followActionPending ? 1 : 0));
    writer.store(10, float(double(beatsLeft) / 4294967296.0));
}

} // namespace tmo::core
