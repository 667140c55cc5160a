// The engine's event classes: each forwards what its node plays, and makes
// its node from the current values.

#include <cstring>

#include "engine/core/Arguments.h"
#include "tmo/event/AudioNoteClipEvent.h"
#include "tmo/timeline/AutomationTimeline.h"
#include "tmo/event/BoolValueEvent.h"
#include "tmo/timeline/ClipContentTimeline.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/event/ClipEvent.h"
#include "tmo/event/CueMarker.h"
#include "tmo/event/DecimalValueEvent.h"
#include "tmo/event/EventNode.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/event/IndexedValueEvent.h"
#include "tmo/event/InstrumentNoteClipEvent.h"
#include "tmo/event/IntegerValueEvent.h"
#include "tmo/event/LoopRegion.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/event/NoteClipEvent.h"
#include "tmo/event/OnsetEvent.h"
#include "tmo/event/SimpleMarkerEvent.h"
#include "tmo/event/TimeSignatureEvent.h"
#include "modrix/gen/Publishing.h"

namespace tmo::core {

namespace {

int32_t numberOf(const modrix::core::EnumValue* value)
{
    return value != nullptr ? value->getNumber() : 0;
}

} // namespace

EngineObjectNode* OnsetEvent::instantiateNode()
{
    return new OnsetEventNode(this, getTime(), 0.0);
}

// --------------------------------------------------------------- value events

void IndexedValueEvent::setValue(int32_t value)
{
    IndexedValueEventBase::setValue(value);
    reactions::Message message(*this, VALUE_MESSAGE);
    message.addInt32(getValuePosition());
    message.send();
}

int32_t IndexedValueEvent::getValuePosition() const
{
    // This event, its automation event timeline, that timeline's lane.
    modrix::core::ModelObject* eventTimeline = getParent();
    modrix::core::ModelObject* lane = eventTimeline != nullptr ? eventTimeline->getParent() : nullptr;
    auto* automation = dynamic_cast<AutomationTimeline*>(lane);
    auto* atom = automation != nullptr ? dynamic_cast<IndexedValueAtom*>(automation->getValueAtom()) : nullptr;
    return atom != nullptr ? atom->positionOf(getValue()) : -1;
}

EngineObjectNode* IndexedValueEvent::instantiateNode()
{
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
    return new TimeSignatureEventNode(this, getTime(), getValue(), getMeasure(), getTicks());
}

// -------------------------------------------------------- markers and loops

EngineObjectNode* CueMarker::instantiateNode()
{
    return new CueMarkerNode(this, getTime(), 0.0);
}

EngineObjectNode* SimpleMarkerEvent::instantiateNode()
{
    return new EventNode(this, getTime(), 0.0);
}

EngineObjectNode* LoopRegion::instantiateNode()
{
    return new LoopRegionEventNode(this, getTime(), getDuration());
}

// ---------------------------------------------------------------- clip events

void ClipEvent::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    const bool report = messageId == ClipEventNode::CURRENT_SEED_REPORT ||
                        messageId == ClipEventNode::CURRENT_LOOP_ITERATION_REPORT;
    // A clip taken out of its timeline reports to no one.
    if (!report || arguments == nullptr || arguments->count == 0 || getParent() == nullptr) {
        return;
    }
    const int32_t value = arguments->getInt(0);
    auto& classObject = modrix::gen::classOf<ClipEventClass>(*this);
    if (messageId == ClipEventNode::CURRENT_SEED_REPORT) {
        modrix::gen::publishChange(this, classObject.currentSeedDefinition.get(), value);
        setCurrentSeed(value);
    } else {
        modrix::gen::publishChange(this, classObject.currentLoopIterationDefinition.get(), value);
        setCurrentLoopIteration(value);
    }
}

ClipEventNode::Settings ClipEvent::getNodeSettings() const
{
    ClipEventNode::Settings settings;
    settings.followAction = numberOf(getFollowAction());
    settings.launchQuantization = numberOf(getLaunchQuantization());
    settings.followActionDelay = getFollowActionDelay();
    settings.useLoopStartAsQuantizationReference = getUseLoopStartAsQuantizationReference();
    settings.launchMode = numberOf(getLaunchMode());
    settings.seed = getSeed();
    return settings;
}

ClipContentTimelineNode* ClipEvent::makeContentNode()
{
    Timeline* content = getContentTimeline();
    return content != nullptr ? content->createNode<ClipContentTimelineNode>() : nullptr;
}

void NoteClipEvent::setEngineClipFadeEvents(const std::vector<unsigned char>& value)
{
    NoteClipEventBase::setEngineClipFadeEvents(value);
    // The list is the node's once sent; none is made for a node that is not
    // there to take it (a dropped record frees nothing it points to).
    if (reactions::canReach(*this)) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addPointer(copyFadeEvents());
        sendMessageToNode(FADE_EVENTS_MESSAGE, arguments);
    }
}

PlaybackEventList* NoteClipEvent::copyFadeEvents() const
{
    const std::vector<unsigned char>& bytes = getEngineClipFadeEvents();
    const std::size_t count = bytes.size() / PlaybackRecord::SIZE;
    auto* list = new PlaybackEventList(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy((*list)[i].bytes, bytes.data() + i * PlaybackRecord::SIZE, PlaybackRecord::SIZE);
    }
    return list;
}

EngineObjectNode* AudioNoteClipEvent::instantiateNode()
{
    ClipContentTimelineNode* content = makeContentNode();
    return new AudioNoteClipEventNode(this, getTime(), getDuration(), content, getNodeSettings(), copyFadeEvents(),
                                      getFadeInTime());
}

EngineObjectNode* InstrumentNoteClipEvent::instantiateNode()
{
    ClipContentTimelineNode* content = makeContentNode();
    return new InstrumentNoteClipEventNode(this, getTime(), getDuration(), content, getNodeSettings(),
                                           copyFadeEvents());
}

} // namespace tmo::core
