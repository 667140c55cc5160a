/*
 * Nodes for timeline events, kept current by messages that carry the new value as argument 0.
 * Subclasses handle their own message ids and pass the rest to EventNode, which covers time and
 * duration. After a change, the parent is told through notifyChanged, with a flag that tells a new
 * value from new timing.
 */
#include "engine/core/Arguments.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/event/EventNode.h"

namespace tmo::core {

// Guards the reads of argument 0, so a message without arguments leaves the node as it was and
// notifies nobody.
bool EventNode::hasValue(const engine::Arguments* arguments) noexcept
{
    return arguments != nullptr && arguments->count > 0;
}

// The parameter time is in beats and hides the member of the same name, so startTime has to copy
// this->time, the converted value. That needs time to be declared ahead of startTime in the class.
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
        // Must come before the notification, so the owner finds time and startTime in step.
        updateStartTime();
        notifyChanged(false);
    } else if (messageId == DURATION_MESSAGE) {
        duration = beatsToBeatTime(arguments->getDouble(0));
        notifyChanged(false);
    }
}

void EventNode::notifyChanged(bool valueChanged)
{
    // A node with no parent, or with a parent of another type, changes silently.
    if (auto* owner = dynamic_cast<EventOwnerNode*>(parent)) {
        owner->notifyEventChanged(this, valueChanged);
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
        // Curvature is reported as a value change, not as timing.
        notifyChanged(true);
        return;
    }
    EventNode::processMessage(messageId, arguments);
}

// The position begins as the converted event time, but afterwards it changes through its own
// message and does not follow TIME_MESSAGE.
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
            // Arrives as beat time already, so unlike the time of the event it needs no conversion
            // from beats.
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

} // namespace tmo::core
