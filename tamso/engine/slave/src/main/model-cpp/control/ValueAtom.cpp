/*
 * Keeps the engine node of a parameter in step with its document object. Setters store the value
 * through the base class and then send it on as a message, while changes to the modulation
 * mappings are queued as child operations on the node. In the other direction, handleNodeMessage()
 * takes the node's reports on override, clip automation and touch. Attaching under a track sends
 * the node a link to that track's node, unless the parameter sits in a preview session.
 */
#include "tmo/control/ValueAtom.h"

#include "engine/core/Arguments.h"
#include "tmo/core/DeviceChainPreviewSessionBase.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/control/ParameterOwnerTrack.h"
#include "tmo/core/HardwareControlMappings.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::core {

void ValueAtom::setHasAutomation(bool value)
{
    ValueAtomBase::setHasAutomation(value);
    sendFlagToExistingNode(HAS_AUTOMATION_MESSAGE, value);
}

void ValueAtom::setHasTrackAutomation(bool value)
{
    ValueAtomBase::setHasTrackAutomation(value);
    sendFlagToExistingNode(HAS_TRACK_AUTOMATION_MESSAGE, value);
}

void ValueAtom::setAllowAutomation(bool value)
{
    ValueAtomBase::setAllowAutomation(value);
    sendFlagToExistingNode(ALLOW_AUTOMATION_MESSAGE, value);
}

void ValueAtom::setAutomationPlaybackTimeAlignmentDelay(int32_t value)
{
    ValueAtomBase::setAutomationPlaybackTimeAlignmentDelay(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(value);
    sendMessageToNode(ALIGNMENT_DELAY_MESSAGE, arguments);
}

void ValueAtom::insertIntoModulationMappings(DeviceModulationMapping* item, uint64_t index)
{
    ValueAtomBase::insertIntoModulationMappings(item, index);
    // The node receives the same index as the document list, so both keep the same order.
    if (item != nullptr && canReachNode()) {
        activeNodeManager()->queueAddChildNode(getNode(), MODULATION_MAPPING_CHILD_KIND,
                                               item->createNode<EngineObjectNode>(), index);
    }
}

void ValueAtom::removeFromModulationMappings(DeviceModulationMapping* item, uint64_t index, bool releasing)
{
    // Queued before the base class removes the item, because the item is still needed here to
    // obtain its node and the removal may release it.
    if (item != nullptr && canReachNode()) {
        activeNodeManager()->queueRemoveChildNode(getNode(), MODULATION_MAPPING_CHILD_KIND,
                                                  item->createNode<EngineObjectNode>(), index);
    }
    ValueAtomBase::removeFromModulationMappings(item, index, releasing);
}

void ValueAtom::clearModulationMappings()
{
    // The node's list is cleared even if the document's list is already empty; just the base call
    // depends on the count.
    if (canReachNode()) {
        activeNodeManager()->queueClearChildNodes(getNode(), MODULATION_MAPPING_CHILD_KIND);
    }
    if (getModulationMappingsCount() > 0) {
        ValueAtomBase::clearModulationMappings();
    }
}

void ValueAtom::notifyEngineStartedAdjusting()
{
    sendToExistingNode(STARTED_ADJUSTING_MESSAGE);
}

void ValueAtom::notifyEngineFinishedAdjusting()
{
    sendToExistingNode(FINISHED_ADJUSTING_MESSAGE);
}

void ValueAtom::askEngineToRestoreAutomationControl()
{
    sendToExistingNode(RESTORE_AUTOMATION_CONTROL_MESSAGE);
}

void ValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    switch (messageId) {
    case MANUAL_OVERRIDE_REPORT:
        // A report without its argument is dropped. The touch reports further down carry none and
        // need no such check.
        if (arguments != nullptr && arguments->count >= 1) {
            publishIsManualOverride(arguments->getBool(0));
        }
        return;
    case PLAYING_CLIP_AUTOMATION_REPORT:
        if (arguments != nullptr && arguments->count >= 1) {
            publishIsPlayingClipAutomation(arguments->getBool(0));
        }
        return;
    case BEGIN_TOUCH_REPORT:
        beginTouchByController();
        return;
    case END_TOUCH_REPORT:
        endTouchByController();
        return;
    default:
        // Reports handled above return early, so the base class sees only the ids that are not
        // known here.
        ValueAtomBase::handleNodeMessage(messageId, arguments);
    }
}

// The caller has already put the value into the arguments; the preset flag is appended after
// whatever they hold.
void ValueAtom::sendValueToNode(engine::ArgumentsToNode* arguments)
{
    // Read on this thread when the message is built: the document writes it
    // on the same thread, so the flag belongs to this very change.
    arguments->addBool(isAssigningPreset.load(std::memory_order_relaxed));
    sendMessageToNode(VALUE_MESSAGE, arguments);
}

bool ValueAtom::canReachNode() const
{
    // Both are needed: the node as the target and the active manager to queue the operation.
    return getNode() != nullptr && activeNodeManager() != nullptr;
}

// Finds the mappings object behind an argument, whichever way it was passed. An index past the
// end, another tag, a null pointer or an object of a different class all give null.
HardwareControlMappings* ValueAtom::mappingsArgument(const engine::Arguments& arguments, uint32_t index)
{
    if (index >= arguments.count) {
        return nullptr;
    }
    switch (arguments.getTag(index)) {
    case engine::Arguments::object:
        return dynamic_cast<HardwareControlMappings*>(arguments.getObject(index));
    case engine::Arguments::pointer:
    case engine::Arguments::senderPointer:
        // The cast is unchecked, so a pointer argument at this index has to be an
        // EngineObjectNode. The mappings are then reached through that node's engine object.
        if (auto* node = static_cast<EngineObjectNode*>(arguments.getPointer(index))) {
            return dynamic_cast<HardwareControlMappings*>(node->getEngineObject());
        }
        return nullptr;
    default:
        return nullptr;
    }
}

void ValueAtom::sendFlagToExistingNode(uint32_t messageId, bool value)
{
    // Checked before allocating, so no arguments are created for a message that would not be sent.
    if (canReachNode()) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(value);
        sendMessageToNode(messageId, arguments);
    }
}

void ValueAtom::sendToExistingNode(uint32_t messageId)
{
    if (canReachNode()) {
        sendMessageToNode(messageId, nullptr);
    }
}

void ValueAtom::attachedUnder(modrix::core::ModelObject& ancestor)
{
    ValueAtomBase::attachedUnder(ancestor);
    const modrix::core::ClassDefinition* ancestorClass = ancestor.getClassDefinition();
    TamsoCoreModule& module = *TamsoCoreModule::instance;
    // The flag outlasts this call: once it is set, attaching under a track no longer sends a link,
    // until the parameter is detached from the session.
    if (ancestorClass != nullptr && ancestorClass->isSubclassOf(module.deviceChainPreviewSessionClass.get())) {
        mInPreviewSession = true;
        return;
    }
    // A track (the parameter owner) that is an engine object with a node.
    auto* track = dynamic_cast<ParameterOwnerTrack*>(&ancestor) != nullptr ? dynamic_cast<EngineObject*>(&ancestor)
                                                                            : nullptr;
    // A link needs a node at both ends; if either is missing, nothing is sent.
    if (track == nullptr || track->getNode() == nullptr || getNode() == nullptr || mInPreviewSession) {
        return;
    }
    auto* arguments = new engine::ArgumentsToNode();
    // The message carries the track's node, not the track object itself.
    arguments->addPointer(track->getNode());
    sendMessageToNode(TRACK_LINK_MESSAGE, arguments);
}

void ValueAtom::detachedFrom(modrix::core::ModelObject& ancestor, bool release)
{
    ValueAtomBase::detachedFrom(ancestor, release);
    const modrix::core::ClassDefinition* ancestorClass = ancestor.getClassDefinition();
    // Leaving the preview session lifts the block on track links. Detaching from any other
    // ancestor leaves the flag as it is.
    if (ancestorClass != nullptr &&
        ancestorClass->isSubclassOf(TamsoCoreModule::instance->deviceChainPreviewSessionClass.get())) {
        mInPreviewSession = false;
    }
}

} // namespace tmo::core
