#pragma once

// The sequencers that play an event timeline: the processor base they share
// and the listener interface through which the timeline's node tells them of
// edits.
//
// A sequencer enters itself in one of the four listener slots of the event
// timeline node it plays (EventTimelineNode::addListener) and leaves it when
// it stops or goes. The timeline node calls the listener operations on the
// audio thread while it applies the model's edits, before a block; a
// listener only records what happened and acts on it in its next block.

#include <cstdint>

#include "engine/core/Processor.h"
#include "engine/event/Events.h"

namespace tmo::core {

class CueMarkerTimelineNode;
class EventNode;

// The processors that play what the timelines hold.
class SequencerProcessor : public engine::Processor {
};

class EventSequencerProcessor : public SequencerProcessor {
public:
    // The timeline node is going away: the listener never touches it again.
    virtual void timelineDetached() = 0;
    // An event node was added at `index` (after the edit).
    virtual void eventAdded(int32_t index, EventNode* node) = 0;
    // An event node is taken out from `index` (before the edit).
    virtual void eventRemoved(int32_t index, EventNode* node) = 0;
    // Treat every event as changed.
    virtual void eventsInvalidated() = 0;
    // An event's times (or, with `restart`, its value) changed.
    virtual void eventChanged(EventNode* node, bool restart) = 0;
    // From now on the loop and play range come from `timeline` (none: no
    // loop).
    virtual void setCueMarkerTimeline(CueMarkerTimelineNode* timeline) = 0;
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
