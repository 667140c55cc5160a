/*
 * Turns launch messages for a track into actions on its track sequencer. Each launch, record, stop
 * or arrangement message sets one pending action; nothing here starts or stops playback directly.
 * The two other messages clear the pending action or make both sequencers let go of a clip. The
 * return value tells the caller whether the message id was recognised, not whether it had an
 * effect: a missing sequencer or too few arguments still gives true.
 */
#include "engine/core/Arguments.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/track/TrackNode.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"

namespace tmo::core {

namespace {

// The launch quantization and mode of a clip launch: the message's own with
// its options in use (or without a clip), else the clip's.
void launchOptions(const ClipEventNode* clip, bool useOptions, int32_t& quantization, int32_t& mode) noexcept
{
    if (!useOptions && clip != nullptr) {
        quantization = clip->launchQuantization;
        mode = clip->launchMode;
    }
}

} // namespace

bool TrackNode::processLaunchMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Null arguments count as zero, so the count checks below also guard every use of the pointer.
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    TrackSequencerProcessor* sequencer = trackSequencer;
    switch (messageId) {
    case LAUNCH_CLIP_MESSAGE:
    case LAUNCH_LAST_CLIP_MESSAGE: {
        const bool last = messageId == LAUNCH_LAST_CLIP_MESSAGE;
        // Index of the options flag. An explicit launch carries the clip at 0 and its options at 1
        // to 3, so it needs four arguments; relaunching the previous clip carries only the options
        // at 0 to 2 and needs three.
        const uint32_t first = last ? 0 : 1;
        if (sequencer == nullptr || count < first + 3) {
            return true;
        }
        ClipEventNode* clip = last ? sequencer->getPreviousClip()
                                   : static_cast<ClipEventNode*>(arguments->getPointer(0));
        const bool useOptions = arguments->getBool(first);
        int32_t quantization = arguments->getInt(first + 1);
        int32_t mode = arguments->getInt(first + 2);
        // Must run before the action is set, since it may overwrite both values with those of the
        // clip.
        launchOptions(clip, useOptions, quantization, mode);
        sequencer->setPendingAction<LaunchClipAction>(clip, sequencer->getCurrentClip(), useOptions, quantization,
                                                      mode);
        return true;
    }
    case LAUNCH_FROM_BEAT_TIME_MESSAGE:
        if (sequencer != nullptr && count >= 3) {
            // The start position arrives in beats as a double and is converted to beat time here.
            sequencer->setPendingAction<LaunchClipFromBeatTimeAction>(
                static_cast<ClipEventNode*>(arguments->getPointer(0)), sequencer->getCurrentClip(),
                beatsToBeatTime(arguments->getDouble(1)), arguments->getBool(2));
        }
        return true;
    case RECORD_INTO_SLOT_MESSAGE:
        if (sequencer != nullptr && count >= 1) {
            sequencer->setPendingAction<RecordIntoSlotAction>(static_cast<MatrixSlotNode*>(arguments->getPointer(0)));
        }
        return true;
    case STOP_TRACK_MESSAGE:
        if (sequencer != nullptr) {
            // Stopping is a launch of no clip. With a null clip launchOptions would have nothing
            // to read, so the zeros are passed directly.
            sequencer->setPendingAction<LaunchClipAction>(nullptr, sequencer->getCurrentClip(), false, 0, 0);
        }
        return true;
    case LAUNCH_ARRANGEMENT_MESSAGE:
        if (sequencer != nullptr) {
            sequencer->setPendingAction<LaunchArrangementAction>();
        }
        return true;
    case CLEAR_QUEUED_ACTION_MESSAGE:
        if (sequencer != nullptr) {
            sequencer->destroyPendingAction();
        }
        return true;
    case ABOUT_TO_REMOVE_CLIP_MESSAGE:
        if (sequencer != nullptr && count >= 1) {
            sequencer->aboutToRemoveLauncherClip(static_cast<ClipEventNode*>(arguments->getPointer(0)));
        }
        // The clip sequencer lets go of the node before it can be deleted.
        if (clipSequencer != nullptr && count >= 1) {
            clipSequencer->forgetClip(static_cast<ClipEventNode*>(arguments->getPointer(0)));
        }
        return true;
    // False tells the caller that the id is not a launch message.
    default:
        return false;
    }
}

} // namespace tmo::core
