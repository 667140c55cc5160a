#pragma once

// EventTimelineListener: what an event timeline node tells the sequencers
// that play it (EventTimelineNode::addListener) of the model's edits.
//
// The timeline node calls these on the audio thread while it applies the
// edits, before a block; a listener only records what happened and acts on
// it in its next block.

#include <cstdint>

namespace tmo::core {

class CueMarkerTimelineNode;
class EventNode;

class EventTimelineListener {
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

protected:
    ~EventTimelineListener() = default;
};

} // namespace tmo::core
