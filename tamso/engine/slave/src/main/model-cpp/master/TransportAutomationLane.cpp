// The transport's time-signature lane: the arrangement commands of a chunk,
// taken from the context, and the lanes processor's block. Audio thread;
// nothing here allocates (the command buffer holds far more than the four
// commands a chunk can need).

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLanesProcessor.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

namespace {

void append(engine::EventBufferBase& buffer, int32_t kind, int32_t frame, engine::BeatTime position,
            engine::BeatTime contentPosition)
{
    engine::ClipEvent event{};
    event.time = frame * 256;
    event.position = position;
    event.contentPosition = contentPosition;
    event.timeSignature = {0, uint32_t(-1)};
    event.kind = kind;
    // Commands of arrangement playback.
    event.flags[1] = 1;
    buffer.append(event);
}

} // namespace

void TransportNode::setAutomationLane(AutomationLaneNode* lane) noexcept
{
    automationLanes->setLane(lane);
}

void TransportNode::runAutomationLane(const engine::Context* context)
{
    const engine::Context& c = *context;
    engine::EventBufferBase& events = *arrangementEvents.getBuffer();
    events.clear();
    const engine::BeatTime blockStart = c.getBeatTimeAt(0);
    const bool moving = c.advancing;
    if (c.stopped && arrangementSounding) {
        append(events, engine::ClipEvent::stopArrangement, 0, blockStart, 0);
        arrangementSounding = false;
    }
    if (moving && arrangementSounding && c.jumpIndex >= 0 && !c.started) {
        // A loop wrap or a relocation while playing: the lane restarts there.
        append(events, engine::ClipEvent::stopArrangement, c.jumpIndex, c.jumpFrom, 0);
        append(events, engine::ClipEvent::startArrangement, c.jumpIndex, c.jumpTo, c.jumpTo);
    } else if (!moving && (c.jumpIndex >= 0 || c.transportPositionSet)) {
        append(events, engine::ClipEvent::relocateWhileStopped, 0, blockStart, blockStart);
    }
    if (moving && !arrangementSounding) {
        append(events, engine::ClipEvent::startArrangement, 0, blockStart, blockStart);
        arrangementSounding = true;
    }
    automationLanes->process(context);
}

} // namespace tmo::core
