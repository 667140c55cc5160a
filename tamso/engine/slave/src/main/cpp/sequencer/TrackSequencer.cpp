/*
 * Decides block by block what a track plays: the arrangement, a launcher clip, a recording into a
 * slot, or nothing. Each change goes out as clip events on the first outport. process() first
 * settles transport changes, then walks the block's grid points, where a pending LaunchAction may
 * fall due while the follow action counts down. Both lead to startPlayback, returnToArrangement or
 * recordIntoSlot, which share mode, currentClip, sounding and follow. Helpers that read the
 * context member work during process(), which sets it on entry and clears it on exit.
 */
#include <cmath>

#include "base/core/Thread.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/sequencer/TrackFeedbackNode.h"
#include "tmo/sequencer/SequencedTrack.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/matrix/FollowActionTargets.h"
#include "tmo/sequencer/LaunchGrid.h"

namespace tmo::core {

namespace {

// BeatTime counts in units of 2^-32 beat, so 1 << 30 is 0.25 beat. startPlayback uses it as the
// shortest rest before the follow action of a clip that does not loop.
constexpr engine::BeatTime QUARTER_BEAT = engine::BeatTime(1) << 30;

// The signed remainder; a length that is not positive leaves the value.
engine::BeatTime remainder(engine::BeatTime value, engine::BeatTime length) noexcept
{
    return length > 0 ? value % length : value;
}

bool isNoteClip(const ClipEventNode* clip) noexcept
{
    return clip != nullptr && clip->isInstrumentClip();
}

base::core::Object* modelObjectOf(const EngineObjectNode* node) noexcept
{
    return node != nullptr ? static_cast<base::core::Object*>(node->getEngineObject()) : nullptr;
}

// A seed of 0 counts as unset, so a new one is drawn per start, while a clip with its own seed
// starts with the same one each time.
int32_t clipSeed(const ClipEventNode* clip) noexcept
{
    if (clip != nullptr && clip->seed != 0) {
        return clip->seed;
    }
    return int32_t(base::core::nextThreadRandom());
}

// The post-recording action's follow-action type: "play_recorded",
// "record_next_free_slot", "stop", "return_to_arrangement",
// "return_to_previous_clip", "play_random"; anything further stops.
int32_t postRecordingType(int32_t action) noexcept
{
    // Indexed by action - 1: action 4 gives types[3] = 1, the return to the arrangement.
    static constexpr int32_t types[] = {TrackSequencerProcessor::PLAY_RECORDED,
                                        TrackSequencerProcessor::RECORD_NEXT_FREE_SLOT, 0, 1, 2, 7};
    return action >= 1 && action <= 6 ? types[action - 1] : 0;
}

} // namespace

// ------------------------------------------------------------------ timing

ClipTiming ClipTiming::of(const ClipEventNode* clip) noexcept
{
    // Absent markers leave the defaults in place, and so does a null clip or one without content.
    // Callers may therefore pass null, as launchClip does for a stop.
    ClipTiming timing;
    if (clip == nullptr || clip->contentNode == nullptr) {
        return timing;
    }
    const ClipContentTimelineNode* content = clip->contentNode;
    if (const ClipCueMarkerTimelineNode* cues = content->cueMarkerTimelineNode) {
        if (cues->loopRegionNode != nullptr) {
            timing.loopStart = cues->loopRegionNode->time;
            timing.loopLength = cues->loopRegionNode->duration;
        }
        // A loop without length does not loop.
        timing.looping = cues->isLoopEnabled && timing.loopLength > 0;
        if (cues->startMarkerNode != nullptr) {
            timing.clipStart = cues->startMarkerNode->time;
        }
        if (cues->stopMarkerNode != nullptr) {
            timing.clipEnd = cues->stopMarkerNode->time;
        }
    }
    // Only note content carries a version. Other content keeps the default, so checkClipTiming
    // finds no content change for it.
    if (const auto* notes = dynamic_cast<const NoteClipContentTimelineNode*>(content)) {
        timing.contentVersion = notes->playbackEventsVersion;
    }
    return timing;
}

// ------------------------------------------------------------------ sequencer

TrackSequencerProcessor::TrackSequencerProcessor(const engine::PortLayout* layout,
                                                 const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

TrackSequencerProcessor::~TrackSequencerProcessor()
{
    destroyPendingAction();
}

engine::ProcessableAndProcessFunc TrackSequencerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TrackSequencerProcessor::process);
}

// currentClip is set in launcherClipMode alone, and only if the node really is a ClipEventNode;
// otherwise it becomes null, while clipNode keeps the node as given. No event is emitted and
// sounding stays as it was.
void TrackSequencerProcessor::setMode(int32_t newMode, EngineObjectNode* clip) noexcept
{
    mode = newMode;
    clipNode = clip;
    currentClip = newMode == launcherClipMode ? dynamic_cast<ClipEventNode*>(clip) : nullptr;
}

// Runs the destructor but does not free the memory the action was built in. The slot is emptied
// first, so code reached from the destructor sees no pending action.
void TrackSequencerProcessor::destroyPendingAction() noexcept
{
    if (pendingAction != nullptr) {
        LaunchAction* action = pendingAction;
        pendingAction = nullptr;
        action->~LaunchAction();
    }
}

engine::EventBufferBase* TrackSequencerProcessor::output() const noexcept
{
    return outports.empty() ? nullptr : static_cast<engine::EventOutport*>(outports[0])->getBuffer();
}

// Appends one event, or does nothing without an outport. Callers keep sounding and
// startedClipCount up to date themselves, whether or not the event was written. Event times count
// 1/256 of a frame, so frame 10 is 2560.
void TrackSequencerProcessor::emit(int32_t kind, engine::time_fx1616 time, engine::BeatTime position,
                                   engine::BeatTime contentPosition, engine::BeatTime offset, engine::BeatTime fade,
                                   void* node, int32_t seed, bool arrangement)
{
    engine::EventBufferBase* out = output();
    if (out == nullptr) {
        return;
    }
    engine::ClipEvent event{};
    event.time = time;
    event.position = position;
    event.contentPosition = contentPosition;
    event.offset = offset;
    event.fade = fade;
    event.node = node;
    event.timeSignature = {0, 0xFFFFFFFFu};
    event.kind = kind;
    event.seed = seed;
    event.flags[1] = arrangement ? 1 : 0;
    out->append(event);
}

// The table has no entry at or past the chunk end, so such a frame gets the first entry plus the
// advance of the whole chunk. Without a table, or for a negative frame, the block's own timeline
// time is used.
engine::BeatTime TrackSequencerProcessor::continuousAt(int32_t frame) const noexcept
{
    if (context->timelineTimeTable != nullptr && frame >= 0 && frame < int32_t(context->chunkLength)) {
        return context->timelineTimeTable[frame];
    }
    if (context->timelineTimeTable != nullptr && frame >= int32_t(context->chunkLength)) {
        return context->timelineTimeTable[0] + context->chunkAdvance;
    }
    return context->blockTimelineTime;
}

// Keeps the frame inside the chunk: with 64 frames, frame 64 reads the time of frame 63. An empty
// chunk has no last frame to clamp to.
engine::BeatTime TrackSequencerProcessor::beatAt(int32_t frame) const noexcept
{
    const int32_t last = int32_t(context->chunkLength) - 1;
    return context->getBeatTimeAt(frame < 0 ? 0 : (frame > last && last >= 0 ? last : frame));
}

bool TrackSequencerProcessor::mutedWhileRecording() const noexcept
{
    return armed && !keepPlayingWhileRecording;
}

// Where in the current clip the arrangement position `position` lies, for a
// clip launched at the launch position.
engine::BeatTime TrackSequencerProcessor::restartPosition(engine::BeatTime position) const noexcept
{
    if (currentClip == nullptr) {
        return position;
    }
    // The result is the time since launch plus the reference start r. Launched at beat 8 with r =
    // 1, position 10 gives 10 + 1 - 8 = 3, two beats past the start. Where that would be negative,
    // the clip begins at r.
    const ClipTiming timing = ClipTiming::of(currentClip);
    const engine::BeatTime r = currentClip->useLoopStartAsQuantizationReference ? timing.loopStart : timing.clipStart;
    const engine::BeatTime p = saturatingAdd(position, r);
    return p >= launchPosition ? p - launchPosition : r;
}

void TrackSequencerProcessor::sendReport(uint32_t id, EngineObjectNode* clip, bool withObject, bool flag)
{
    if (trackNode == nullptr) {
        return;
    }
    engine::ArgumentsToObject* arguments = nullptr;
    if (withObject) {
        // Counted only while the model owns the clip: at 0 its deletion is
        // queued and the tick destroys it after the detach whatever the
        // report would count, so no report names it.
        base::core::Object* object = modelObjectOf(clip);
        if (object != nullptr && !object->tryIncrementRefCount()) {
            return;
        }
        // The reference taken by tryIncrementRefCount passes to the arguments through adoptObject,
        // so it must not be released here. A null clip still sends a report, with a null object,
        // which tells the track that no clip is queued.
        arguments = new engine::ArgumentsToObject();
        arguments->adoptObject(object);
    } else if (id != ACTION_LAUNCHED_REPORT) {
        arguments = new engine::ArgumentsToObject();
        arguments->addBool(flag);
    }
    trackNode->sendToTrack(id, arguments);
}

// kind is 1 for a clip, 2 for a recording into a slot and 0 for a stop. The follow-action fields
// belong to the playback that ends, so they are reset; writeFeedbackAtBlockEnd fills them again if
// a new action was scheduled.
void TrackSequencerProcessor::writeFeedbackOnSwitch(int32_t kind, engine::BeatTime launchTime)
{
    if (trackNode == nullptr || trackNode->getFeedback() == nullptr) {
        return;
    }
    TrackFeedbackNode* feedback = trackNode->getFeedback();
    feedback->playbackKind = kind;
    feedback->launchTime = launchTime;
    feedback->followActionPending = false;
    feedback->beatsLeft = 0;
}

void TrackSequencerProcessor::writeFeedbackAtBlockEnd()
{
    if (trackNode == nullptr || trackNode->getFeedback() == nullptr) {
        return;
    }
    TrackFeedbackNode* feedback = trackNode->getFeedback();
    if (mode == arrangementMode || mode == stoppedMode) {
        feedback->playbackKind = 0;
        feedback->launchTime = 0;
        feedback->followActionPending = false;
        feedback->beatsLeft = 0;
        return;
    }
    feedback->followActionPending = follow.active;
    // Measured to the moment the action fires, which comes a threshold before the countdown
    // reaches 0.
    feedback->beatsLeft = follow.active ? saturatingSubtract(follow.countdown, follow.threshold) : 0;
}

void TrackSequencerProcessor::runPending(const engine::BeatEvent* point, const engine::Context* blockContext,
                                         int32_t referenceMode, engine::BeatTime offset, engine::BeatTime fade)
{
    // The action leaves the pending slot while it runs, and is destroyed
    // after; nothing builds a new one in between (messages come between
    // blocks).
    LaunchAction* action = pendingAction;
    // With the slot empty, the destroyPendingAction at the end of startPlayback,
    // returnToArrangement or recordIntoSlot cannot destroy the action while it is still executing.
    pendingAction = nullptr;
    // Must come before execute, which may schedule a follow action for the new playback that has
    // to survive.
    clearFollowAction();
    action->execute(point, *this, blockContext, referenceMode, offset, fade);
    if (pendingAction == nullptr) {
        action->~LaunchAction();
    }
    sendReport(ACTION_LAUNCHED_REPORT, nullptr, false, false);
}

void TrackSequencerProcessor::process(const engine::Context* blockContext)
{
    context = blockContext;
    // Cleared even when nothing happens, or the events of the last block would go out again.
    if (engine::EventBufferBase* out = output()) {
        out->clear();
    }
    const engine::BeatTime blockStart = blockContext->getBeatTimeAt(0);
    const bool playing = blockContext->advancing;

    // Set by aboutToRemoveLauncherClip, which then clears currentClip, so the stop names no clip.
    // It is handled first because stoppedMode keeps the resync and transport steps below from
    // stopping or starting that clip again.
    if (stopRequested) {
        --startedClipCount;
        emit(engine::ClipEvent::stopClip, 0, blockStart, 0, 0, 0, currentClip, 0, false);
        sounding = false;
        stopRequested = false;
        phaseValid = false;
        mode = stoppedMode;
    }

    // A resync stops what sounds and starts it again at the current position. It is skipped in the
    // block where the transport starts with an action pending, so the old playback does not start
    // just before the action replaces it.
    if (resyncRequested && playing && (!blockContext->started || pendingAction == nullptr)) {
        if (mode == launcherClipMode) {
            if (sounding) {
                --startedClipCount;
                emit(engine::ClipEvent::stopClip, 0, blockStart, 0, 0, 0, currentClip, 0, false);
                sounding = false;
            }
            if (currentClip != nullptr) {
                ++startedClipCount;
                emit(engine::ClipEvent::startClip, 0, blockStart, restartPosition(blockStart), 0, 0, currentClip,
                     clipSeed(currentClip), false);
                sounding = true;
                // What the clip plays now is what later loop changes compare with.
                cached = ClipTiming::of(currentClip);
            }
        } else if (mode == arrangementMode) {
            if (sounding) {
                emit(engine::ClipEvent::stopArrangement, 0, blockStart, 0, 0, 0, nullptr, 0, true);
            }
            emit(engine::ClipEvent::startArrangement, 0, blockStart, blockStart, 0, 0, nullptr, 0, true);
            sounding = true;
        }
    } else if (blockContext->stopped && sounding) {
        if (mode == slotRecordingMode) {
            emit(engine::ClipEvent::stopSlotRecording, 0, blockStart, 0, 0, 0, recordingSlot, 0, false);
            recordingSlot = nullptr;
        } else if (mode == launcherClipMode) {
            --startedClipCount;
            emit(engine::ClipEvent::stopClip, 0, blockStart, 0, 0, 0, currentClip, 0, false);
        } else if (mode == arrangementMode) {
            emit(engine::ClipEvent::stopArrangement, 0, blockStart, 0, 0, 0, nullptr, 0, true);
        }
        // mode and currentClip stay as they are, so a clip or the arrangement can start again once
        // the transport runs.
        sounding = false;
    } else if (playing && mode == arrangementMode) {
        // A recording that begins or ends inside the block switches the arrangement at exactly
        // that frame. The last branch works at the block start and also catches a change of armed
        // or keepPlayingWhileRecording in the middle of a recording.
        const bool muted = mutedWhileRecording();
        const int32_t on = blockContext->recordingStartedAt;
        const int32_t off = blockContext->recordingStoppedAt;
        if (on >= 0) {
            if (sounding && muted) {
                emit(engine::ClipEvent::stopArrangement, on * 256, beatAt(on), 0, 0, 0, nullptr, 0, true);
                sounding = false;
            }
        } else if (off >= 0) {
            if (!sounding) {
                const engine::BeatTime at = beatAt(off);
                emit(engine::ClipEvent::startArrangement, off * 256, at, at, 0, 0, nullptr, 0, true);
                sounding = true;
            }
        } else if (blockContext->recording) {
            if (sounding && muted) {
                emit(engine::ClipEvent::stopArrangement, 0, blockStart, 0, 0, 0, nullptr, 0, true);
                sounding = false;
            } else if (!sounding && !muted) {
                emit(engine::ClipEvent::startArrangement, 0, blockStart, blockStart, 0, 0, nullptr, 0, true);
                sounding = true;
            }
        }
    }

    if (mode == arrangementMode) {
        // A jump inside the block becomes a stop at the old position and a start at the new one.
        // Both carry the same frame, so the stop has to be appended first.
        if (playing && blockContext->jumpIndex >= 0 && !blockContext->started && sounding) {
            const engine::time_fx1616 at = blockContext->jumpIndex * 256;
            emit(engine::ClipEvent::stopArrangement, at, blockContext->jumpFrom, 0, 0, 0, nullptr, 0, true);
            emit(engine::ClipEvent::startArrangement, at, blockContext->jumpTo, blockContext->jumpTo, 0, 0, nullptr,
                 0, true);
            sounding = true;
        } else if (!playing && (blockContext->jumpIndex >= 0 || blockContext->transportPositionSet)) {
            emit(engine::ClipEvent::relocateWhileStopped, 0, blockStart, blockStart, 0, 0, nullptr, 0, true);
        }
    }

    if (!playing) {
        // No grid point passes while the transport stands still, so an action that can run now
        // does so at the block start, with a null point and reference mode 1.
        if (pendingAction != nullptr && pendingAction->runsWhileStopped()) {
            runPending(nullptr, blockContext, 1, 0, 0);
        } else {
            // The running phase does not outlast a halt, so the next looping clip sets a new one
            // and does not join the old.
            phaseValid = false;
        }
    } else {
        const bool recordingSwitchedOn = blockContext->recordingStartedAt >= 0;
        // With an action pending, only the arrangement can start here, and not in a block where
        // the transport starts or recording switches on, unless a queued launch is still pending.
        // Otherwise old playback would sound just before the action takes over.
        if (!sounding && (pendingAction == nullptr || blockContext->queuedLaunchPending ||
                          (!blockContext->started && !recordingSwitchedOn))) {
            if (mode == launcherClipMode && currentClip != nullptr && !blockContext->queuedLaunchPending &&
                pendingAction == nullptr) {
                const engine::BeatEvent* point = nullptr;
                // The clip should start on the grid point of the queued launch, so an event within
                // two frames of it is searched for. For frame 100, sample times from 98.0 to 102.0
                // match, as sampleTime has 32 fractional bits. If there is none, the clip starts
                // at the block start.
                const int32_t reached = blockContext->queuedLaunchReachedAt;
                if (!blockContext->started && reached >= 0 && reached < int32_t(blockContext->chunkLength)) {
                    for (int32_t i = 0; i < blockContext->beatEventCount; ++i) {
                        const int64_t distance =
                            int64_t(blockContext->beatEvents[i].sampleTime) - (int64_t(reached) << 32);
                        if (distance >= -(int64_t(2) << 32) && distance <= (int64_t(2) << 32)) {
                            point = &blockContext->beatEvents[i];
                            break;
                        }
                    }
                }
                const engine::BeatTime p = point != nullptr ? point->position : blockStart;
                // The launch position is kept, so restartPosition puts the clip where it would be
                // had it played on since its launch.
                startPlayback(point, currentClip, blockContext, restartPosition(p), false, 0, 0, false);
            } else if (mode == arrangementMode && !(blockContext->recording && mutedWhileRecording())) {
                emit(engine::ClipEvent::startArrangement, 0, blockStart, blockStart, 0, 0, nullptr, 0, true);
                sounding = true;
            }
        }
        engine::BeatTime fade = 0;
        // Comes before the grid loop, so a follow action scheduled by this launch is counted down
        // from frame 0.
        if (pendingAction != nullptr && pendingAction->isImmediate(currentClip, phaseValid, fade)) {
            runPending(nullptr, blockContext, 0, 0, fade);
        }

        int32_t previous = 0;
        for (int32_t i = 0; i < blockContext->beatEventCount; ++i) {
            const engine::BeatEvent& point = blockContext->beatEvents[i];
            const int32_t frame = gridPointFrame(point);
            // The countdown catches up to this grid point first, so a follow action due between
            // two points fires before the pending action is tested. previous makes sure that no
            // frame is counted twice.
            if (follow.active) {
                advanceFollowAction(previous, frame);
            }
            if (pendingAction != nullptr) {
                int32_t referenceMode = 0;
                engine::BeatTime offset = 0;
                engine::BeatTime actionFade = 0;
                // An early start is allowed over a launcher clip or silence, but not over the
                // arrangement, a slot recording or the block in which the transport starts.
                const bool early = (mode == launcherClipMode || mode == stoppedMode) && !blockContext->started;
                if (pendingAction->isDue(blockContext, point, referenceMode, early, offset, actionFade)) {
                    runPending(&point, blockContext, referenceMode, offset, actionFade);
                }
            }
            // Edits to the playing clip are taken up on whole beats, not on every tick.
            if (point.tickInBeat == 0 && mode == launcherClipMode && sounding && currentClip != nullptr) {
                checkClipTiming(point);
            }
            previous = frame;
        }
        // Covers the frames after the last grid point, or the whole block if it has none.
        if (follow.active) {
            advanceFollowAction(previous, int32_t(blockContext->chunkLength));
        }
    }

    resyncRequested = false;
    writeFeedbackAtBlockEnd();
    context = nullptr;
}

void TrackSequencerProcessor::checkClipTiming(const engine::BeatEvent& point)
{
    const ClipTiming now = ClipTiming::of(currentClip);
    // Only the bounds in use count: the loop for a clip that loops, the end for one that does not.
    // Moving the loop of a clip that does not loop therefore restarts nothing.
    const bool changed = now.looping != cached.looping || now.clipStart != cached.clipStart ||
                         (now.looping ? (now.loopStart != cached.loopStart || now.loopEnd() != cached.loopEnd())
                                      : now.clipEnd != cached.clipEnd);
    if (changed) {
        const engine::BeatTime m = isNoteClip(currentClip) ? 0 : CROSSFADE;
        // The time since launch, plus the fade that launchClip will subtract again, so that the
        // clip goes on from where it is.
        engine::BeatTime o = saturatingAdd(saturatingSubtract(point.position, launchPosition), m);
        // With a 4-beat loop ending at beat 4 and o = 10, the division rounds 6 / 4 up to 2, and o
        // becomes 10 - 8 = 2, inside the old loop. Without this the clip would go on from beat 10,
        // which it never reached while looping.
        if (cached.looping && !now.looping && cached.loopLength > 0 && o > cached.loopEnd()) {
            // Back into the loop the clip was playing: whole loop lengths.
            o -= ((o - cached.loopEnd() + cached.loopLength - 1) / cached.loopLength) * cached.loopLength;
        }
        // startPlayback moves the launch position to this point, but the next change must still be
        // measured from the real launch, so it is put back afterwards.
        const engine::BeatTime savedLaunchPosition = launchPosition;
        launchClip(&point, currentClip, context, 1, o, 0, m, false, currentClip->launchMode);
        launchPosition = savedLaunchPosition;
        // Read after the relaunch, when startPlayback has cached the version it started with. A
        // content change that came along with the timing change is then not reported a second time
        // below.
        const uint32_t version = cached.contentVersion;
        cached = now;
        cached.contentVersion = version;
    }
    if (currentClip != nullptr && now.contentVersion != cached.contentVersion) {
        emit(engine::ClipEvent::contentChanged, gridPointFrame(point) * 256, point.position, 0, 0, 0, currentClip,
             currentClip->seed, false);
        cached.contentVersion = now.contentVersion;
    }
}

// Works out where in the clip playback begins and whether it joins the running phase, then leaves
// the switch itself to startPlayback. A null clip makes it a stop.
void TrackSequencerProcessor::launchClip(const engine::BeatEvent* point, ClipEventNode* clip,
                                         const engine::Context* blockContext, int32_t referenceMode,
                                         engine::BeatTime startOffset, engine::BeatTime offset, engine::BeatTime fade,
                                         bool keepPending, int32_t launchMode)
{
    const ClipTiming timing = ClipTiming::of(clip);
    engine::BeatTime g = 0;
    if (clip != nullptr) {
        g = clip->useLoopStartAsQuantizationReference && referenceMode == 1 ? timing.loopStart : timing.clipStart;
    }
    const engine::BeatTime now = continuousAt(point != nullptr ? gridPointFrame(*point) : 0);
    // An early launch comes offset + fade ahead of its grid point, so the clip begins that much
    // before g and reaches g on the point. With g = 0, offset = 3 and fade = 1 it begins at -4.
    engine::BeatTime h = saturatingAdd(saturatingSubtract(startOffset, saturatingAdd(offset, fade)), g);
    if (clip == nullptr) {
        phaseValid = false;
    } else {
        const engine::BeatTime length = timing.loopLength;
        const engine::BeatTime start = timing.loopStart;
        if (length <= 0) {
            // A loop without length has no phase to keep.
            phaseValid = false;
        } else if (currentClip != nullptr && phaseValid && currentClip != clip && (launchMode == 1 || launchMode == 2)) {
            // Joins the phase left by the clip before. With phase = 4, now = 10 and the starts and
            // startOffset at 0, elapsed is 6, and a 4-beat loop begins at 6 % 4 = 2. phase itself
            // is not touched, so a further launch of this sort joins the same one.
            const engine::BeatTime elapsed = now - phase;
            const engine::BeatTime reference = start - g < elapsed ? start - g : 0;
            h = g + startOffset + remainder(elapsed - reference, length);
        } else {
            // Sets the time from which later launches measure. A launch at beat 8 with g, h and
            // start at 0 and a 4-beat loop gives 0 - 4 + 8 = 4. Two beats later, 10 - 4 = 6 leaves
            // a remainder of 2, which is where this clip then is.
            phase = remainder(start - g, length) - (length + h) + now;
            phaseValid = true;
        }
    }
    // Clears the queued clip before the switch, because startPlayback may schedule a follow action
    // that reports a new one, and that report has to come last.
    sendReport(QUEUED_CLIP_REPORT, nullptr, true, false);
    startPlayback(point, clip, blockContext, h, true, offset, fade, keepPending);
}

// Switches to a clip, or to silence if clip is null; a null point means the block start. Follow
// actions pass keepPending for clips and stops, so a launch still waiting for its grid point
// survives the switch.
void TrackSequencerProcessor::startPlayback(const engine::BeatEvent* point, ClipEventNode* clip,
                                            const engine::Context* blockContext, engine::BeatTime positionInClip,
                                            bool setLaunchPosition, engine::BeatTime offset, engine::BeatTime fade,
                                            bool keepPending)
{
    if (trackNode != nullptr) {
        trackNode->appendNotification(0, SequencedTrack::LAUNCHED_NOTICE, modelObjectOf(clip));
    }
    const int32_t frame = point != nullptr ? gridPointFrame(*point) : 0;
    const engine::time_fx1616 time = frame * 256;
    const engine::BeatTime position = point != nullptr ? point->position : blockContext->getBeatTimeAt(0);
    // Taken before the stop, which resets mode after a slot recording. The stop in turn must come
    // before currentClip and mode change, since it reads from them which clip and which kind of
    // playback to end.
    const int32_t modeBefore = mode;
    if (sounding) {
        stopCurrentPlayback(time, position, offset, fade);
    }
    previousClip = currentClip;
    currentClip = clip;
    mode = clip != nullptr ? launcherClipMode : stoppedMode;
    writeFeedbackOnSwitch(clip != nullptr ? 1 : 0, clip != nullptr ? continuousAt(frame) : 0);
    // A restart from process() keeps the old launch position and leaves the time signature alone,
    // since the clip goes on and is not launched anew.
    if (setLaunchPosition) {
        launchPosition = position;
        if (clip != nullptr && timeSignatureTarget != nullptr && trackNode != nullptr &&
            trackNode->isProjectMasterTrack()) {
            timeSignatureTarget->setFromClip(blockContext, frame, point, clip);
        }
    }
    // While the transport is halted the clip becomes current without sounding, and process()
    // starts it once the transport runs.
    if (clip != nullptr && blockContext->advancing) {
        ++startedClipCount;
        emit(engine::ClipEvent::startClip, time, position, positionInClip, offset, fade, clip, clipSeed(clip), false);
        sounding = true;
        const ClipTiming timing = ClipTiming::of(clip);
        engine::BeatTime delay = beatsToBeatTime(clip->followActionDelay);
        // The clip starts offset + fade ahead, so the delay grows by as much and still ends on the
        // intended beat.
        if (delay > 0) {
            delay = saturatingAdd(delay, saturatingAdd(offset, fade));
        }
        // A clip launched out of a slot recording gets no follow action.
        bool schedule = modeBefore != slotRecordingMode;
        if (!timing.looping) {
            // A clip that does not loop runs out, so its action fires at the end at the latest.
            // With 8 beats left, a delay of 16 becomes 8 and a delay of 4 stays 4. A clip started
            // at or past its end still gets a quarter beat.
            engine::BeatTime rest = saturatingSubtract(timing.clipEnd, positionInClip);
            if (rest < QUARTER_BEAT) {
                rest = QUARTER_BEAT;
            }
            delay = delay > 0 && delay < rest ? delay : rest;
        } else if (delay <= 0) {
            // A loop has no end to act on, so without a delay there is no follow action.
            schedule = false;
        }
        if (schedule) {
            scheduleFollowAction(time, position, clip->followAction, delay);
        } else {
            clearFollowAction();
        }
        cached = timing;
    } else {
        clearFollowAction();
        cached = ClipTiming{};
    }
    if (!keepPending) {
        destroyPendingAction();
    }
}

// mode changes here for a slot recording alone, as its slot is let go; in the other modes the
// caller sets what comes next. Offset and fade reach the stop of a launcher clip, while
// arrangement and recording stops carry none.
void TrackSequencerProcessor::stopCurrentPlayback(engine::time_fx1616 time, engine::BeatTime position,
                                                  engine::BeatTime offset, engine::BeatTime fade)
{
    if (mode == slotRecordingMode) {
        emit(engine::ClipEvent::stopSlotRecording, time, position, 0, 0, 0, recordingSlot, 0, false);
        recordingSlot = nullptr;
        mode = stoppedMode;
    } else if (mode == launcherClipMode) {
        --startedClipCount;
        emit(engine::ClipEvent::stopClip, time, position, 0, offset, fade, currentClip, 0, false);
    } else if (mode == arrangementMode) {
        emit(engine::ClipEvent::stopArrangement, time, position, 0, 0, 0, nullptr, 0, true);
    }
    sounding = false;
}

void TrackSequencerProcessor::returnToArrangement(const engine::BeatEvent* point, const engine::Context* blockContext)
{
    const int32_t frame = point != nullptr ? gridPointFrame(*point) : 0;
    const engine::time_fx1616 time = frame * 256;
    const engine::BeatTime position = point != nullptr ? point->position : blockContext->getBeatTimeAt(0);
    if (sounding) {
        stopCurrentPlayback(time, position, 0, 0);
    }
    previousClip = currentClip;
    currentClip = nullptr;
    mode = arrangementMode;
    if (blockContext->advancing) {
        emit(engine::ClipEvent::startArrangement, time, position, position, 0, 0, nullptr, 0, true);
        sounding = true;
    }
    // Sent with the transport halted too, unlike startArrangement.
    emit(engine::ClipEvent::backToArrangement, time, position, 0, 0, 0, nullptr, 0, false);
    clearFollowAction();
    destroyPendingAction();
}

void TrackSequencerProcessor::recordIntoSlot(const engine::Context* blockContext, const engine::BeatEvent* point,
                                             MatrixSlotNode* slot)
{
    const int32_t frame = point != nullptr ? gridPointFrame(*point) : 0;
    const engine::time_fx1616 time = frame * 256;
    const engine::BeatTime position = point != nullptr ? point->position : blockContext->getBeatTimeAt(0);
    if (sounding) {
        stopCurrentPlayback(time, position, 0, 0);
    }
    previousClip = currentClip;
    currentClip = nullptr;
    if (trackNode != nullptr) {
        trackNode->appendNotification(0, SequencedTrack::SLOT_RECORD_NOTICE, nullptr);
    }
    writeFeedbackOnSwitch(2, continuousAt(frame));
    if (slot == nullptr) {
        clearFollowAction();
        destroyPendingAction();
        return;
    }
    // Must be set before scheduleFollowAction, where resolveTarget looks in this slot for
    // PLAY_RECORDED.
    recordingSlot = slot;
    mode = slotRecordingMode;
    const int32_t action = clipLauncherPostRecordingAction.load(std::memory_order_relaxed);
    const double after = clipLauncherPostRecordingActionTime.load(std::memory_order_relaxed);
    // Both the action and its time must be positive; otherwise the recording goes on until
    // something else ends it.
    if (action > 0 && after > 0.0) {
        scheduleFollowAction(time, position, postRecordingType(action), beatsToBeatTime(after));
    } else {
        clearFollowAction();
    }
    destroyPendingAction();
    if (blockContext->advancing) {
        emit(engine::ClipEvent::startSlotRecording, time, position, 0, 0, 0, slot, 0, false);
        sounding = true;
    }
}

// Null is a normal answer: a stop, a return and recording into the next slot need no clip. For
// PLAY_RECORDED the answer serves the report and the threshold, as fireFollowAction looks in the
// slot again once the recording has run.
ClipEventNode* TrackSequencerProcessor::resolveTarget(int32_t type)
{
    switch (type) {
    case 0:
    case 1:
    case RECORD_NEXT_FREE_SLOT:
        return nullptr;
    case PLAY_RECORDED:
        return recordingSlot != nullptr ? recordingSlot->getClipNode() : nullptr;
    case 2:
        return previousClip;
    default:
        break;
    }
    if (trackNode == nullptr || trackNode->getLauncherColumn() == nullptr) {
        return nullptr;
    }
    return resolveFollowActionTarget(*trackNode->getLauncherColumn(), trackNode->getRandomGenerator(), type,
                                     currentClip, previousClip);
}

void TrackSequencerProcessor::scheduleFollowAction(engine::time_fx1616 time, engine::BeatTime startPosition,
                                                   int32_t type, engine::BeatTime delay)
{
    follow.active = true;
    follow.type = type;
    // The time left as seen from this frame: a start at beat 8 with a delay of 4 leaves 4 beats
    // when the frame is at beat 8. The shift by 8 turns the event time back into a frame.
    follow.countdown = saturatingSubtract(saturatingAdd(startPosition, delay), beatAt(time >> 8));
    follow.target = resolveTarget(type);
    // Sent for a stop or a return as well, with no clip, so that a clip queued earlier is not left
    // standing.
    sendReport(QUEUED_CLIP_REPORT, follow.target, true, false);
    if (type == 0) {
        sendReport(QUEUED_STOP_REPORT, nullptr, false, true);
    } else if (type == 1) {
        sendReport(QUEUED_RETURN_REPORT, nullptr, false, true);
    }
    const bool plain = type == 1 || type == PLAY_RECORDED || type == RECORD_NEXT_FREE_SLOT;
    const bool notes = isNoteClip(currentClip) || isNoteClip(follow.target);
    const bool none = currentClip == nullptr && follow.target == nullptr;
    // With a threshold the action fires a crossfade early, so the fade is over at the due time. It
    // is 0 if a note clip is on either side, if there is no clip at all, or for a type counted as
    // plain.
    follow.threshold = plain || notes || none ? 0 : CROSSFADE;
}

void TrackSequencerProcessor::advanceFollowAction(int32_t from, int32_t to)
{
    const double tempo = context->tempo != nullptr ? *context->tempo : 0.0;
    // Used when the context has no table of advances. At 120 beats per minute and 48000 frames per
    // second it is 2^32 * 2 / 48000, cut to 178956 per frame. A halted transport, no sample rate
    // or no tempo gives 0, and the countdown stands still.
    const engine::BeatTime perFrame = context->advancing && context->sampleRate > 0
                                          ? engine::BeatTime(4294967296.0 / 60.0 * tempo / context->sampleRate)
                                          : 0;
    // active is tested for each frame because firing may schedule a new action, which then counts
    // down in this same loop. The check comes before the step, so an action already due fires on
    // this frame and not one later.
    for (int32_t frame = from; frame < to && follow.active; ++frame) {
        if (follow.countdown <= follow.threshold) {
            fireFollowAction(frame);
        }
        const engine::BeatTime step = context->advances != nullptr ? context->advances[frame] : perFrame;
        follow.countdown = saturatingSubtract(follow.countdown, step);
    }
}

void TrackSequencerProcessor::fireFollowAction(int32_t frame)
{
    engine::BeatEvent point{};
    // The countdown may pass the threshold between two frames. The difference is then negative and
    // moves the position back to the exact due time, while sampleTime stays on the whole frame.
    point.position = saturatingAdd(beatAt(frame), follow.countdown - follow.threshold);
    point.sampleTime = uint64_t(frame) << 32;
    // Copied, and active cleared, before anything is launched, because the new clip's own follow
    // action overwrites follow.
    const engine::BeatTime threshold = follow.threshold;
    const int32_t type = follow.type;
    ClipEventNode* target = follow.target;
    follow.active = false;

    auto stop = [&] {
        phaseValid = false;
        sendReport(QUEUED_CLIP_REPORT, nullptr, true, false);
        startPlayback(&point, nullptr, context, -threshold, true, 0, threshold, true);
    };
    auto launch = [&](ClipEventNode* clip) {
        if (clip == nullptr) {
            stop();
            return;
        }
        launchClip(&point, clip, context, 1, 0, 0, threshold, true, clip->launchMode);
    };

    switch (type) {
    case 1:
        if (trackNode != nullptr) {
            trackNode->appendNotification(0, SequencedTrack::RETURN_TO_ARRANGEMENT_NOTICE, nullptr);
        }
        returnToArrangement(&point, context);
        break;
    case PLAY_RECORDED:
        if (recordingSlot == nullptr) {
            stop();
        } else if (ClipEventNode* recorded = recordingSlot->getClipNode()) {
            launch(recorded);
        } else {
            // The slot holds no clip. launchClip with null also clears the phase and the queued
            // clip, so this ends as a stop.
            launchClip(&point, nullptr, context, 1, 0, 0, threshold, true, 0);
        }
        break;
    case 0:
        stop();
        break;
    case RECORD_NEXT_FREE_SLOT: {
        MatrixSlotNode* next = nullptr;
        const MatrixTrackSlotsNode* column = trackNode != nullptr ? trackNode->getLauncherColumn() : nullptr;
        if (column != nullptr && recordingSlot != nullptr) {
            // Only the slot directly below is considered, and it must be empty. If it holds a
            // clip, or the recording slot is the last one, next stays null and recordIntoSlot ends
            // the recording without beginning another. The search has to come first, since
            // recordIntoSlot lets go of recordingSlot.
            for (std::size_t i = 0; i + 1 < column->getSlotCount(); ++i) {
                if (column->getSlot(i) == recordingSlot) {
                    MatrixSlotNode* below = column->getSlot(i + 1);
                    next = below->getClipNode() == nullptr ? below : nullptr;
                    break;
                }
            }
        }
        recordIntoSlot(context, &point, next);
        break;
    }
    default:
        // A target that could not be resolved, such as the previous clip when there was none,
        // becomes a stop in launch.
        launch(target);
        break;
    }
}

// Runs between blocks, when context is null, so nothing here may emit events or ask for beat
// times. A sounding clip is instead stopped through stopRequested at the start of the next block.
void TrackSequencerProcessor::aboutToRemoveLauncherClip(ClipEventNode* clip)
{
    if (clip == nullptr) {
        return;
    }
    if (clip == currentClip && sounding) {
        stopRequested = true;
        destroyPendingAction();
        sendReport(QUEUED_CLIP_REPORT, nullptr, true, false);
        clearFollowAction();
    }
    if (pendingAction != nullptr && pendingAction->isClipLaunch() && pendingAction->launchedClip() == clip) {
        destroyPendingAction();
    }
    if (currentClip == clip) {
        currentClip = nullptr;
    }
    if (previousClip == clip) {
        previousClip = nullptr;
    }
    // Comes after currentClip and previousClip are cleared, so resolveTarget cannot find the
    // removed clip through them. The reports are sent again because the target may have changed.
    if (follow.active && follow.target == clip) {
        follow.target = nullptr;
        follow.target = resolveTarget(follow.type);
        sendReport(QUEUED_CLIP_REPORT, follow.target, true, false);
        if (follow.type == 0) {
            sendReport(QUEUED_STOP_REPORT, nullptr, false, true);
        } else if (follow.type == 1) {
            sendReport(QUEUED_RETURN_REPORT, nullptr, false, true);
        }
    }
}

// ------------------------------------------------------------------ actions

namespace {

// The grid point moved one tick on (normalised).
void advanceOneTick(const LaunchGridMetrics& metrics, int32_t& bar, int32_t& beat, int32_t& tick) noexcept
{
    ++tick;
    metrics.normalise(bar, beat, tick);
}

// An early start serves a crossfade, so it needs at least one clip and no note clip on either
// side.
bool earlyApplies(const ClipEventNode* target, const ClipEventNode* current) noexcept
{
    return !isNoteClip(target) && !isNoteClip(current) && !(target == nullptr && current == nullptr);
}

} // namespace

bool LaunchClipAction::dueIn(const engine::Context* context, const engine::BeatEvent& point, bool early,
                             int32_t& referenceMode, engine::BeatTime& offset, engine::BeatTime& fade) const
{
    const LaunchGridMetrics metrics = LaunchGridMetrics::at(*context, gridPointFrame(point));
    const bool reference = target != nullptr && target->useLoopStartAsQuantizationReference;
    int32_t bar = point.bar;
    int32_t beat = point.beatInBar;
    int32_t tick = point.tickInBeat;
    engine::BeatTime f = 0;
    engine::BeatTime o = 0;
    if (early && earlyApplies(target, current)) {
        f = TrackSequencerProcessor::CROSSFADE;
        // Tests the next tick in place of this one, so the launch comes one tick early. offset and
        // fade then add up to exactly one tickLength, which launchClip takes off the start
        // position.
        advanceOneTick(metrics, bar, beat, tick);
        o = metrics.tickLength - f;
    }
    if (isOnLaunchQuantizationGrid(bar, beat, tick, launchQuantization)) {
        referenceMode = reference ? 1 : 0;
        offset = o;
        fade = f;
        return true;
    }
    // Such a clip may also start from clipStart ahead of the grid, if its loop start then lands on
    // it. The point is shifted by that distance: half a beat at 4 ticks per quarter is 2 ticks, so
    // a point 2 ticks before the grid matches.
    if (reference) {
        const ClipTiming timing = ClipTiming::of(target);
        const engine::BeatTime distance = timing.loopStart - timing.clipStart;
        bar = point.bar;
        beat = point.beatInBar;
        // The product of a beat time and the tick count may not fit in 64 bits. The sum is then
        // limited to what the 32-bit tick can hold.
        const __int128 ticks = (__int128(metrics.ticksPerQuarter) * distance) >> 32;
        const int64_t shifted = int64_t(point.tickInBeat) + int64_t(ticks);
        tick = shifted > INT32_MAX ? INT32_MAX : (shifted < INT32_MIN ? INT32_MIN : int32_t(shifted));
        metrics.normalise(bar, beat, tick);
        if (isOnLaunchQuantizationGrid(bar, beat, tick, launchQuantization)) {
            referenceMode = 0;
            offset = o;
            fade = f;
            return true;
        }
    }
    return false;
}

bool LaunchClipAction::isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t& referenceMode,
                             bool earlyAllowed, engine::BeatTime& offset, engine::BeatTime& fade) const
{
    // The early test goes first, so a launch that can crossfade is taken a tick ahead; the second
    // test accepts a point that is itself on the grid.
    return (earlyAllowed && dueIn(context, point, true, referenceMode, offset, fade)) ||
           dueIn(context, point, false, referenceMode, offset, fade);
}

bool LaunchClipAction::isImmediate(const ClipEventNode* playing, bool phaseValid, engine::BeatTime& fade) const
{
    if (target == nullptr) {
        return false;
    }
    // Mode 2 joins the running phase, so the clip falls into place at any moment and need not wait
    // for the grid. This takes another clip as current and a valid phase; otherwise the
    // quantization decides, where 1 means at once.
    if (playing != nullptr && phaseValid && target != playing && launchMode == 2) {
        fade = !isNoteClip(target) && !isNoteClip(current) ? TrackSequencerProcessor::CROSSFADE : 0;
        return true;
    }
    fade = 0;
    return effectiveLaunchQuantization(launchQuantization) == 1;
}

void LaunchClipAction::execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer,
                               const engine::Context* context, int32_t referenceMode, engine::BeatTime offset,
                               engine::BeatTime fade)
{
    sequencer.launchClip(point, target, context, referenceMode, 0, offset, fade, false, launchMode);
}

bool LaunchClipFromBeatTimeAction::dueIn(const engine::Context* context, const engine::BeatEvent& point, bool early,
                                         engine::BeatTime& offset, engine::BeatTime& fade) const
{
    const bool earlyLaunch = early && earlyApplies(target, current);
    const engine::BeatTime f = earlyLaunch ? TrackSequencerProcessor::CROSSFADE : 0;
    // Without quantization the first grid point tested is due.
    if (!shouldQuantize) {
        offset = 0;
        fade = f;
        return true;
    }
    const LaunchGridMetrics metrics = LaunchGridMetrics::at(*context, gridPointFrame(point));
    int32_t bar = point.bar;
    int32_t beat = point.beatInBar;
    int32_t tick = point.tickInBeat;
    engine::BeatTime o = 0;
    if (earlyLaunch) {
        advanceOneTick(metrics, bar, beat, tick);
        o = metrics.tickLength - f;
    }
    // Back by the beat time, in whole ticks (rounded up).
    const __int128 scaled = __int128(beatTime) * metrics.ticksPerQuarter;
    // The question is whether a clip launched beatTime ago would have started on the grid. At 4
    // ticks per quarter, 1.3 beats are 5.2 ticks, so the point moves back by 6.
    __int128 back = scaled >> 32;
    if ((scaled & 0xFFFFFFFF) != 0) {
        ++back;
    }
    const __int128 shifted = __int128(tick) - back;
    tick = shifted > INT32_MAX ? INT32_MAX : (shifted < INT32_MIN ? INT32_MIN : int32_t(shifted));
    metrics.normalise(bar, beat, tick);
    if (isOnLaunchQuantizationGrid(bar, beat, tick, target != nullptr ? target->launchQuantization : 0)) {
        offset = o;
        fade = f;
        return true;
    }
    return false;
}

bool LaunchClipFromBeatTimeAction::isDue(const engine::Context* context, const engine::BeatEvent& point,
                                         int32_t& referenceMode, bool earlyAllowed, engine::BeatTime& offset,
                                         engine::BeatTime& fade) const
{
    referenceMode = 0;
    return (earlyAllowed && dueIn(context, point, true, offset, fade)) || dueIn(context, point, false, offset, fade);
}

void LaunchClipFromBeatTimeAction::execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer,
                                           const engine::Context* context, int32_t, engine::BeatTime offset,
                                           engine::BeatTime fade)
{
    // Goes straight to startPlayback, so the running phase is neither joined nor reset. Taking off
    // fade and offset lets the clip reach beatTime on the grid point it was launched ahead of.
    sequencer.startPlayback(point, target, context, beatTime - fade - offset, true, offset, fade, false);
}

bool RecordIntoSlotAction::isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t&, bool,
                                 engine::BeatTime&, engine::BeatTime&) const
{
    // Leaves the reference mode, offset and fade at the caller's 0, as a recording starts without
    // a crossfade. It also waits for as long as the context has a queued launch pending.
    return !context->queuedLaunchPending && isOnLaunchQuantizationGrid(point, 0);
}

void RecordIntoSlotAction::execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer,
                                   const engine::Context* context, int32_t, engine::BeatTime, engine::BeatTime)
{
    sequencer.recordIntoSlot(context, point, slot);
}

} // namespace tmo::core
