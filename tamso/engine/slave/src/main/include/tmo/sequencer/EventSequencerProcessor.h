#pragma once

// The sequencers that play an event timeline: the processor base they share,
// listening to the timeline's node (EventTimelineListener.h) for its edits.
//
// A sequencer enters itself in one of the four listener slots of the event
// timeline node it plays (EventTimelineNode::addListener) and leaves it when
// it stops or goes.

#include <cstdint>

#include "engine/core/Processor.h"
#include "engine/event/Events.h"
#include "tmo/timeline/EventTimelineListener.h"

namespace tmo::core {

class EventNode;

// The processors that play what the timelines hold.
class SequencerProcessor : public engine::Processor {
};

class EventSequencerProcessor : public SequencerProcessor, public EventTimelineListener {
};

// An event a sequencer is sounding (the clip sequencer's clips; the
// automation sequencers keep none).
struct PlayingEvent {
    int32_t id = 0;
    EventNode* node = nullptr;
    bool removed = false;          // the node left the timeline
    engine::BeatTime end = 0;      // the node's position plus duration
    bool changed = false;          // the node asked for a restart
};

} // namespace tmo::core
