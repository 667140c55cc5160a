// The engine's event classes: each forwards what its node plays, and makes
// its node from the current values. Clip events live with the timelines
// they hold (timeline/ClipEvents.cpp).

#include <cstring>

#include "engine/core/Arguments.h"
#include "tmo/core/AutomationTimelineBase.h"
#include "tmo/event/BoolValueEvent.h"
#include "tmo/event/CueMarker.h"
#include "tmo/event/DecimalValueEvent.h"
#include "tmo/event/EventNode.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/event/IndexedValueEvent.h"
#include "tmo/event/IntegerValueEvent.h"
#include "tmo/event/LoopRegion.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/event/OnsetEvent.h"
#include "tmo/event/SimpleMarkerEvent.h"
#include "tmo/event/TimeSignatureEvent.h"

namespace tmo::core {

// An onset is a point in time, hence the duration of 0.
EngineObjectNode* OnsetEvent::instantiateNode()
{
    return new OnsetEventNode(this, getTime(), 0.0);
}

// --------------------------------------------------------------- value events

void IndexedValueEvent::setValue(int32_t value)
{
    // The new value must be stored first, because getValuePosition reads it back while the message
    // is being filled.
    IndexedValueEventBase::setValue(value);
    reactions::Message message(*this, VALUE_MESSAGE);
    // The position in the atom is sent rather than the value itself.
    message.addInt32(getValuePosition());
    message.send();
}

// Looks up where the current value stands in the atom of the enclosing lane. If any link of the
// chain is absent or of another type, for instance because the event has no parent yet, the result
// is -1.
int32_t IndexedValueEvent::getValuePosition() const
{
    // This event, its automation event timeline, that timeline's lane.
    modrix::core::ModelObject* eventTimeline = getParent();
    modrix::core::ModelObject* lane = eventTimeline != nullptr ? eventTimeline->getParent() : nullptr;
    // dynamic_cast of a null pointer gives null, so a missing lane needs no test of its own.
    auto* automation = dynamic_cast<AutomationTimelineBase*>(lane);
    auto* atom = automation != nullptr ? dynamic_cast<IndexedValueAtom*>(automation->getValueAtom()) : nullptr;
    return atom != nullptr ? atom->positionOf(getValue()) : -1;
}

EngineObjectNode* IndexedValueEvent::instantiateNode()
{
    // Passes the position, as setValue does, so the node holds the same kind of number whether it
    // was just made or updated by a message.
    return new IndexedValueEventNode(this, getTime(), getValuePosition());
}

EngineObjectNode* DecimalValueEvent::instantiateNode()
{
    return new DecimalValueEventNode(this, getTime(), getValue(), getCurvature());
}

EngineObjectNode* IntegerValueEvent::instantiateNode()
{
    return new IntegerValueEventNode(this, getTime(), getValue());
}

EngineObjectNode* BoolValueEvent::instantiateNode()
{
    return new BoolValueEventNode(this, getTime(), getValue());
}

EngineObjectNode* TimeSignatureEvent::instantiateNode()
{
    // The node gets a copy of these values as they are now; its position is derived from the time.
    return new TimeSignatureEventNode(this, getTime(), getValue(), getMeasure(), getTicks());
}

// -------------------------------------------------------- markers and loops

EngineObjectNode* CueMarker::instantiateNode()
{
    return new CueMarkerNode(this, getTime(), 0.0);
}

EngineObjectNode* SimpleMarkerEvent::instantiateNode()
{
    // A simple marker has nothing beyond its time, so the plain EventNode serves.
    return new EventNode(this, getTime(), 0.0);
}

EngineObjectNode* LoopRegion::instantiateNode()
{
    // Unlike the markers above, a loop has a length, which the node needs to know its end.
    return new LoopRegionEventNode(this, getTime(), getDuration());
}

} // namespace tmo::core
