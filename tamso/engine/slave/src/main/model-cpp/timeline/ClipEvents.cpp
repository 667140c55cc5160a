// The clip events: each forwards what its node plays, makes its node from
// the current values with its content timeline's node, and publishes what
// the node reports.

#include <cstring>

#include "engine/core/Arguments.h"
#include "modrix/gen/Publishing.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/timeline/AudioNoteClipEvent.h"
#include "tmo/timeline/ClipContentTimeline.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEvent.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/timeline/NoteClipEvent.h"

namespace tmo::core {

namespace {

int32_t numberOf(const modrix::core::EnumValue* value)
{
    return value != nullptr ? value->getNumber() : 0;
}

} // namespace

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
