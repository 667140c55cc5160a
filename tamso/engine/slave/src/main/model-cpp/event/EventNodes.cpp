#include "engine/core/Arguments.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/event/ClipEventNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"

namespace tmo::core {

namespace {

// Whether a message carries the one value it should; a record without one
// changes nothing.
bool hasValue(const engine::Arguments* arguments) noexcept
{
    return arguments != nullptr && arguments->count > 0;
}

} // namespace

EventNode::EventNode(EngineObject* event, double time, double duration)
    : EngineObjectNode(event), time(beatsToBeatTime(time)), startTime(this->time),
      duration(beatsToBeatTime(duration))
{
}

void EventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (!hasValue(arguments)) {
        return;
    }
    if (messageId == TIME_MESSAGE) {
        time = beatsToBeatTime(arguments->getDouble(0));
        updateStartTime();
        notifyChanged(false);
    } else if (messageId == DURATION_MESSAGE) {
        duration = beatsToBeatTime(arguments->getDouble(0));
        notifyChanged(false);
    }
}

void EventNode::notifyChanged(bool valueChanged)
{
    if (auto* timeline = dynamic_cast<EventTimelineNode*>(parent)) {
        timeline->notifyEventChanged(this, valueChanged);
    }
}

void EventNode::updateStartTime()
{
    startTime = time;
}

void BoolValueEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == VALUE_MESSAGE && hasValue(arguments)) {
        value = arguments->getBool(0);
        notifyChanged(true);
        return;
    }
    EventNode::processMessage(messageId, arguments);
}

void IntegerValueEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == VALUE_MESSAGE && hasValue(arguments)) {
        value = arguments->getInt(0);
        notifyChanged(true);
        return;
    }
    EventNode::processMessage(messageId, arguments);
}

void IndexedValueEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == VALUE_MESSAGE && hasValue(arguments)) {
        value = arguments->getInt(0);
        notifyChanged(true);
        return;
    }
    EventNode::processMessage(messageId, arguments);
}

void DecimalValueEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == VALUE_MESSAGE && hasValue(arguments)) {
        value = arguments->getDouble(0);
        notifyChanged(true);
        return;
    }
    if (messageId == CURVATURE_MESSAGE && hasValue(arguments)) {
        curvature = arguments->getDouble(0);
        notifyChanged(true);
        return;
    }
    EventNode::processMessage(messageId, arguments);
}

TimeSignatureEventNode::TimeSignatureEventNode(EngineObject* event, double time, int32_t signature, int32_t measure,
                                               int32_t ticks)
    : EventNode(event, time, 0.0), signature(signature), position(this->time), measure(measure), ticks(ticks)
{
}

void TimeSignatureEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (hasValue(arguments)) {
        switch (messageId) {
        case SIGNATURE_MESSAGE:
            signature = arguments->getInt(0);
            notifyChanged(true);
            return;
        case POSITION_MESSAGE:
            position = arguments->getBeatTime(0);
            notifyChanged(true);
            return;
        case MEASURE_MESSAGE:
            measure = arguments->getInt(0);
            notifyChanged(true);
            return;
        case TICKS_MESSAGE:
            ticks = arguments->getInt(0);
            notifyChanged(true);
            return;
        default:
            break;
        }
    }
    EventNode::processMessage(messageId, arguments);
}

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
                ++contentNode->seedChangeCount;
            }
            return;
        default:
            break;
        }
    }
    EventNode::processMessage(messageId, arguments);
}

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
        if (list != fadeEvents) {
            delete fadeEvents;
            fadeEvents = list;
        }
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
    updateStartTime();
}

void AudioNoteClipEventNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == FADE_IN_TIME_MESSAGE && hasValue(arguments)) {
        fadeInTime = arguments->getDouble(0);
        updateStartTime();
        return;
    }
    NoteClipEventNode::processMessage(messageId, arguments);
}

void AudioNoteClipEventNode::updateStartTime()
{
    const engine::BeatTime lead = fadeInTime < 0.0 ? beatsToBeatTime(fadeInTime) : 0;
    // The lead is never positive: a sum below the range stays at its floor.
    if (__builtin_add_overflow(time, lead, &startTime)) {
        startTime = INT64_MIN;
    }
}

} // namespace tmo::core
