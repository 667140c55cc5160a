// The clip events' nodes: what a clip plays besides its times (launch and
// follow settings, the seed, fade records and the audio clip's lead).

#include "engine/core/Arguments.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"

namespace tmo::core {

// Takes ownership of contentNode, which may be null and is deleted with this node.
ClipEventNode::ClipEventNode(EngineObject* clip, double time, double duration, ClipContentTimelineNode* contentNode,
                             const Settings& settings)
    : EventNode(clip, time, duration), contentNode(contentNode), followAction(settings.followAction),
      launchQuantization(settings.launchQuantization), followActionDelay(settings.followActionDelay),
      useLoopStartAsQuantizationReference(settings.useLoopStartAsQuantizationReference),
      launchMode(settings.launchMode), seed(settings.seed)
{
}

ClipEventNode::~ClipEventNode()
{
    delete contentNode;
}

void ClipEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A setting that is handled returns at once. Unknown ids, and messages that hasValue turns
    // down, go on to EventNode.
    if (hasValue(arguments)) {
        switch (messageId) {
        case FOLLOW_ACTION_MESSAGE:
            followAction = arguments->getInt(0);
            return;
        case FOLLOW_ACTION_DELAY_MESSAGE:
            followActionDelay = arguments->getDouble(0);
            return;
        case LAUNCH_QUANTIZATION_MESSAGE:
            launchQuantization = arguments->getInt(0);
            return;
        case USE_LOOP_START_MESSAGE:
            useLoopStartAsQuantizationReference = arguments->getBool(0);
            return;
        case LAUNCH_MODE_MESSAGE:
            launchMode = arguments->getInt(0);
            return;
        case SEED_MESSAGE:
            seed = arguments->getInt(0);
            // Without a content node there is nothing to count in.
            if (contentNode != nullptr) {
                // Counts each seed message, even one that repeats the current seed, so a reader
                // comparing counts notices a resend that the seed value alone would not show.
                ++contentNode->seedChangeCount;
            }
            return;
        default:
            break;
        }
    }
    EventNode::processMessage(messageId, arguments);
}

// Takes ownership of fadeEvents as well; the base class keeps the content node.
NoteClipEventNode::NoteClipEventNode(EngineObject* clip, double time, double duration,
                                     ClipContentTimelineNode* contentNode, const Settings& settings,
                                     PlaybackEventList* fadeEvents)
    : ClipEventNode(clip, time, duration, contentNode, settings), fadeEvents(fadeEvents)
{
}

NoteClipEventNode::~NoteClipEventNode()
{
    delete fadeEvents;
}

void NoteClipEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == FADE_EVENTS_MESSAGE && hasValue(arguments)) {
        auto* list = static_cast<PlaybackEventList*>(arguments->getPointer(0));
        // The message hands over the list, so the previous one is deleted here. If the same
        // pointer arrives again it is kept, as deleting it would leave fadeEvents pointing at
        // freed memory.
        if (list != fadeEvents) {
            delete fadeEvents;
            fadeEvents = list;
        }
        // Goes up even when the pointer is unchanged, so comparing versions, not pointers, shows
        // that a message came in.
        ++fadeEventsVersion;
        return;
    }
    ClipEventNode::processMessage(messageId, arguments);
}

AudioNoteClipEventNode::AudioNoteClipEventNode(EngineObject* clip, double time, double duration,
                                               ClipContentTimelineNode* contentNode, const Settings& settings,
                                               PlaybackEventList* fadeEvents, double fadeInTime)
    : NoteClipEventNode(clip, time, duration, contentNode, settings, fadeEvents), fadeInTime(fadeInTime)
{
    // Runs in the body because it needs both the time set by the base class and fadeInTime.
    updateStartTime();
}

void AudioNoteClipEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == FADE_IN_TIME_MESSAGE && hasValue(arguments)) {
        fadeInTime = arguments->getDouble(0);
        // startTime is derived from fadeInTime, so it has to be worked out again after each
        // change.
        updateStartTime();
        return;
    }
    NoteClipEventNode::processMessage(messageId, arguments);
}

void AudioNoteClipEventNode::updateStartTime()
{
    // Only a negative fade-in time moves the start, and it moves it earlier. For a clip at beat 4,
    // a value of -0.5 gives a start at beat 3.5, while 0.25 gives a lead of 0 and the start stays
    // at beat 4.
    const engine::BeatTime lead = fadeInTime < 0.0 ? beatsToBeatTime(fadeInTime) : 0;
    // The lead is never positive: a sum below the range stays at its floor.
    if (__builtin_add_overflow(time, lead, &startTime)) {
        startTime = INT64_MIN;
    }
}

} // namespace tmo::core
