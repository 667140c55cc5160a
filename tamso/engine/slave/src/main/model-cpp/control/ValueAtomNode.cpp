/*
 * Keeps the engine-side state of a value atom: automation, manual override and modulation are bits
 * in valueFlags, seeded from the atom and then changed by messages and by edits to the mapping
 * list. Changes made in the engine go back to the atom as reports through a NodeManager, and to
 * the recorder of the owning track once a message has linked that track's node. A suspended node
 * must be woken when such a change gives it work, which is why many paths call wake. The embedded
 * readout node decides whether this node keeps its parent awake.
 */
#include "tmo/control/ValueAtomNode.h"

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "modrix/core/ModelObject.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/control/ParameterOwnerTrack.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueChangeRecorder.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"

namespace tmo::core {

namespace {

// Copies the atom's state into flag bits, so the node starts out right without waiting for
// messages. The jump bit is set even for a null atom. An atom with an override and automation
// gives jump, manualOverride and hasAutomation together.
uint8_t initialValueFlags(const ValueAtom* atom)
{
    uint8_t flags = ValueAtomNode::jump;
    if (atom == nullptr) {
        return flags;
    }
    if (atom->getIsManualOverride()) {
        flags |= ValueAtomNode::manualOverride;
    }
    if (atom->getHasTrackAutomation()) {
        flags |= ValueAtomNode::hasTrackAutomation;
    }
    if (atom->getHasAutomation()) {
        flags |= ValueAtomNode::hasAutomation;
    }
    if (atom->getIsPlayingClipAutomation()) {
        flags |= ValueAtomNode::playingClipAutomation;
    }
    return flags;
}

EngineSharedMemoryHelper* helperOf(const ValueAtom* atom)
{
    return atom != nullptr ? atom->getEngineSharedMemoryHelper() : nullptr;
}

// A null atom or a missing helper counts as not watched, so the readout then starts without
// updates.
bool helperWatches(const ValueAtom* atom)
{
    const EngineSharedMemoryHelper* helper = helperOf(atom);
    return helper != nullptr && helper->getShouldBeUpdatedByEngine();
}

} // namespace

// The search starts at the object itself and moves up, so the nearest enclosing track wins. A null
// object gives null.
ParameterOwnerTrack* ParameterOwnerTrack::enclosing(modrix::core::ModelObject* object)
{
    for (modrix::core::ModelObject* up = object; up != nullptr; up = up->getParent()) {
        if (auto* track = dynamic_cast<ParameterOwnerTrack*>(up)) {
            return track;
        }
    }
    return nullptr;
}

// The cast yields null when the object is not a ValueAtom. Both pointers are passed on for that
// reason: the base needs the object, and the other constructor checks the atom before each use.
ValueAtomNode::ValueAtomNode(EngineObject* atom) : ValueAtomNode(dynamic_cast<ValueAtom*>(atom), atom) {}

ValueAtomNode::ValueAtomNode(ValueAtom* atom, EngineObject* object)
    : AtomNode(object), valueFlags(initialValueFlags(atom)),
      automationFlags(atom != nullptr && atom->getAllowAutomation() ? allowAutomation : 0),
      timeAlignmentDelay(atom != nullptr ? atom->getAutomationPlaybackTimeAlignmentDelay() : 0), valueAtom(atom),
      readout(helperOf(atom), helperWatches(atom), SharedMemoryRecord{}), builtUnder(activeNodeManager())
{
    // The readout: this node embeds the helper's node; the helper object only
    // names it (its release frees nothing, and nothing else deletes it).
    if (EngineSharedMemoryHelper* helper = helperOf(atom)) {
        // The readout is first built with an empty record, because the helper can only bind a node
        // that already exists. The record it returns replaces the empty one here.
        readout.record = helper->bindEmbeddedNode(&readout);
    }
    // processMessage handles this same id by calling readoutObservationChanged.
    readout.forwardingId = READOUT_OBSERVATION_MESSAGE;
    readout.setParent(this);
    flags |= noDelegation;

    // The track whose recorder takes this parameter's automation changes
    // (its node now, or when the track's node is made).
    if (atom != nullptr && !atom->isInPreviewSession()) {
        // The search begins at the atom's parent. Atoms in a preview session skip it, so they are
        // not registered with any track here.
        if (ParameterOwnerTrack* track = ParameterOwnerTrack::enclosing(atom->getParent())) {
            track->registerParameterNode(this);
        }
    }
}

ValueAtomNode::~ValueAtomNode()
{
    // The track must drop its pointer to this node, or it would later link a node that is gone.
    if (waitingForTrack != nullptr) {
        waitingForTrack->forgetParameterNode(this);
    }
    mappings.clear();
    // A holder (a mixer, say) may delete this node after its atom, and the
    // atom's helper with it, went: then there is nothing left to take back.
    if (EngineSharedMemoryHelper* helper = getEngineObject() == nullptr ? nullptr : helperOf(valueAtom)) {
        // The helper may hold another node by now, so it is cleared only if it still points to
        // this readout.
        if (helper->getNode() == &readout) {
            helper->lendNode(nullptr);
        }
    }
}

// A manager that is applying changes on the current thread takes precedence. The one the node was
// built under is the fallback.
NodeManager* ValueAtomNode::reportManager() const noexcept
{
    if (NodeManager* applying = NodeManager::applyingOnThisThread()) {
        return applying;
    }
    return builtUnder;
}

// Callers give up the record: it goes to the manager, or is deleted here when there is no manager
// or no atom. A null record is allowed, as endTouchByController shows.
void ValueAtomNode::report(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    NodeManager* manager = reportManager();
    if (manager != nullptr && valueAtom != nullptr) {
        manager->sendMessageToComponent(valueAtom, messageId, arguments);
        return;
    }
    delete arguments;
}

ValueChangeRecorder* ValueAtomNode::getTrackRecorder() const noexcept
{
    return ownerTrackNode != nullptr ? ownerTrackNode->getValueChangeRecorder() : nullptr;
}

// Does nothing until a track node is linked and has a recorder. The calls that mark the end of a
// touch or an override pass zeros and differ only in the kind.
void ValueAtomNode::recordValueChange(double value, double previousValue, int32_t time, uint8_t kind)
{
    if (ValueChangeRecorder* recorder = getTrackRecorder()) {
        recorder->appendValueChange({value, previousValue, valueAtom, time, kind});
    }
}

namespace {

// The running engine's root node, when the engine is the project's.
ValueAtomUserInputRoot* runningRoot() noexcept
{
    // A dynamic_cast of a null pointer gives null, so a missing engine and an engine of another
    // type both end in a null root.
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    return engine != nullptr ? dynamic_cast<ValueAtomUserInputRoot*>(engine->_root) : nullptr;
}

} // namespace

// Tries three places in order: the given node and its parents, then this node's parents, then the
// running engine's root. A null argument simply skips the first search.
ValueAtomUserInputRoot* ValueAtomNode::findDocumentNode(EngineObjectNode* from) const noexcept
{
    for (EngineObjectNode* node = from; node != nullptr; node = node->getParentNode()) {
        if (auto* document = dynamic_cast<ValueAtomUserInputRoot*>(node)) {
            return document;
        }
    }
    for (EngineObjectNode* node = getParentNode(); node != nullptr; node = node->getParentNode()) {
        if (auto* document = dynamic_cast<ValueAtomUserInputRoot*>(node)) {
            return document;
        }
    }
    return runningRoot();
}

const engine::Context* ValueAtomNode::rootContext() noexcept
{
    const ValueAtomUserInputRoot* root = runningRoot();
    return root != nullptr ? &root->getRootContext() : nullptr;
}

void ValueAtomNode::wake()
{
    // Only a suspended node has its process function updated, so repeated calls are cheap. Code
    // that changes flags affecting the process function must call updateProcessFunc itself.
    if (suspended) {
        suspended = false;
        updateProcessFunc();
    }
}

void ValueAtomNode::sleep()
{
    // From inside the node's own block: the parent reads the record live and
    // is not told (it may be iterating its children right now).
    suspended = true;
    refreshProcessFunc();
}

void ValueAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Read only for the flag messages: other ids carry other kinds of values.
    auto flagArgument = [arguments] {
        // A missing or empty record reads as false, so such a message clears the flag. Any nonzero
        // integer sets it.
        return arguments != nullptr && arguments->count > 0 && arguments->getInt64(0) != 0;
    };
    switch (messageId) {
    case HAS_AUTOMATION_MESSAGE: {
        const bool flag = flagArgument();
        valueFlags = uint8_t(flag ? (valueFlags | hasAutomation) : (valueFlags & ~hasAutomation));
        // Only switching automation on wakes the node and calls onAutomationStateChanged;
        // switching it off just clears the bit.
        if (flag) {
            wake();
            onAutomationStateChanged();
        }
        return;
    }
    case HAS_TRACK_AUTOMATION_MESSAGE: {
        const bool flag = flagArgument();
        valueFlags = uint8_t(flag ? (valueFlags | hasTrackAutomation) : (valueFlags & ~hasTrackAutomation));
        return;
    }
    case RESTORE_AUTOMATION_CONTROL_MESSAGE:
        setIsManualOverride(false);
        return;
    case STARTED_ADJUSTING_MESSAGE:
        return;
    case FINISHED_ADJUSTING_MESSAGE:
        recordValueChange(0, 0, 0, AtomValueChange::TOUCH_ENDED);
        return;
    case READOUT_OBSERVATION_MESSAGE:
        readoutObservationChanged();
        return;
    case TRACK_LINK_MESSAGE:
        // The sender must pass an EngineObjectNode pointer, because the cast to that type is
        // unchecked and only the second one is tested. A null pointer, or a node of another type,
        // unlinks the track; a message without arguments leaves the link alone.
        if (arguments != nullptr && arguments->count > 0) {
            ownerTrackNode =
                dynamic_cast<ParameterOwnerTrackNode*>(static_cast<EngineObjectNode*>(arguments->getPointer(0)));
        }
        return;
    case ALLOW_AUTOMATION_MESSAGE: {
        const bool flag = flagArgument();
        automationFlags = uint8_t(flag ? (automationFlags | allowAutomation) : (automationFlags & ~allowAutomation));
        return;
    }
    default:
        AtomNode::processMessage(messageId, arguments);
        return;
    }
}

// While the readout is watched, this node has to run and its parent has to stay awake. When
// watching ends, only the hold on the parent is released; the node is not put to sleep here.
void ValueAtomNode::readoutObservationChanged()
{
    if (readout.shouldUpdate) {
        wake();
        forwardToParent();
        keepsParentAwake = true;
    } else {
        keepsParentAwake = false;
    }
    onAutomationStateChanged();
}

void ValueAtomNode::setIsManualOverride(bool value)
{
    const bool current = (valueFlags & manualOverride) != 0;
    // The bit changes, in either direction, only when automation is allowed. A repeated value
    // sends no report and leaves the reported automation value alone.
    if (value != current && isAutomationAllowed()) {
        valueFlags = uint8_t(value ? (valueFlags | manualOverride) : (valueFlags & ~manualOverride));
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addBool(value);
        report(MANUAL_OVERRIDE_REPORT, arguments);
        resetReportedAutomationValue();
    }
    // This stands outside the test above, so a call with false records the end of an override even
    // when the bit was already clear.
    if (!value) {
        recordValueChange(0, 0, 0, AtomValueChange::OVERRIDE_ENDED);
    }
}

void ValueAtomNode::setIsPlayingClipAutomation(bool value)
{
    // The atom hears only of real changes; a repeated value returns before a record is allocated.
    if (value == ((valueFlags & playingClipAutomation) != 0)) {
        return;
    }
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addBool(value);
    report(PLAYING_CLIP_AUTOMATION_REPORT, arguments);
    valueFlags = uint8_t(value ? (valueFlags | playingClipAutomation) : (valueFlags & ~playingClipAutomation));
}

// The order of the arguments is a contract with the atom: DecimalValueAtom reads the source id at
// 0, the value at 1 and the mappings at 2.
void ValueAtomNode::sendDocumentValue(int32_t inputSourceId, double value, EngineObjectNode* mappingsNode)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(inputSourceId);
    arguments->addDouble(value);
    arguments->addPointer(mappingsNode);
    report(DOCUMENT_VALUE_REPORT, arguments);
}

void ValueAtomNode::endTouchByController(EngineObjectNode*)
{
    recordValueChange(0, 0, 0, AtomValueChange::TOUCH_ENDED);
    report(END_TOUCH_REPORT, nullptr);
}

// The event pointer is cleared on attach and on detach, so none kept under one chain is still in
// place under the next. The new chain takes over the stored delay, which makes it irrelevant
// whether the delay or the chain came first.
void ValueAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    blockAutomationEvents = nullptr;
    automationChain = chain;
    if (chain != nullptr) {
        chain->setTimeAlignmentDelay(timeAlignmentDelay);
    }
}

void ValueAtomNode::detachAutomationChain()
{
    blockAutomationEvents = nullptr;
    automationChain = nullptr;
}

// All conditions must hold: a chain, an advancing context, and an active interpolator at index 0.
// With playback stopped it is false even if the interpolator is active.
bool ValueAtomNode::absoluteAutomationPlays(const engine::Context* context) const noexcept
{
    return automationChain != nullptr && context != nullptr && context->advancing &&
           automationChain->getInterpolator(0) != nullptr && automationChain->getInterpolator(0)->isActive();
}

void ValueAtomNode::applyTimeAlignmentDelay(int32_t frames) noexcept
{
    timeAlignmentDelay = frames;
    if (automationChain != nullptr) {
        automationChain->setTimeAlignmentDelay(frames);
    }
}

void ValueAtomNode::stepValueFromController(int32_t, int32_t, double, double, EngineObjectNode*, int32_t)
{
    BASE_ILLEGAL_STATE("Should be overridden if isStepped is overridden");
}

void ValueAtomNode::alignMappingActivation(DeviceModulationMappingNode* mapping)
{
    if (active && !mapping->active) {
        mapping->activate();
    } else if (!active && mapping->active) {
        mapping->deactivate();
    }
}

// Other kinds and other node types are ignored. The mapping goes into the list before
// updateModulationState, which derives its flags from that list. Activation comes last, once the
// mapping has its parent and process function.
void ValueAtomNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* mapping = dynamic_cast<DeviceModulationMappingNode*>(child);
    if (kind != MODULATION_CHILD_KIND || mapping == nullptr) {
        return;
    }
    mappings.insert(mapping, index);
    wake();
    updateModulationState();
    mapping->setParent(this);
    mapping->updateProcessFunc();
    alignMappingActivation(mapping);
}

void ValueAtomNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* mapping = dynamic_cast<DeviceModulationMappingNode*>(child);
    if (kind != MODULATION_CHILD_KIND || mapping == nullptr) {
        return;
    }
    // The mapping is deactivated before it leaves the list, and the flags are worked out
    // afterwards from what remains.
    if (mapping->active) {
        mapping->deactivate();
    }
    mappings.remove(mapping, index);
    wake();
    updateModulationState();
}

void ValueAtomNode::clearChildNodes(uint32_t kind)
{
    if (kind != MODULATION_CHILD_KIND) {
        return;
    }
    // Deactivation has to come before the clear, since the list is the way to reach the mappings.
    for (EngineObjectNode* mapping : mappings) {
        if (mapping->active) {
            mapping->deactivate();
        }
    }
    mappings.clear();
    wake();
    updateModulationState();
}

// Rebuilds both modulation bits from the list and compares them with the old flags. Adding a first
// per-voice mapping flips both bits, so both follow-up calls run; adding a second flips neither.
void ValueAtomNode::updateModulationState()
{
    const uint8_t before = valueFlags;
    bool perVoice = false;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        perVoice = perVoice || mappings.get(i)->perVoice;
    }
    valueFlags = uint8_t(mappings.empty() ? (valueFlags & ~hasModulationMappings) : (valueFlags | hasModulationMappings));
    valueFlags = uint8_t(perVoice ? (valueFlags | hasPerVoiceMapping) : (valueFlags & ~hasPerVoiceMapping));
    if (((before ^ valueFlags) & hasPerVoiceMapping) != 0) {
        setVoiceModulationMode(channelCount > 1);
    }
    if (((before ^ valueFlags) & hasModulationMappings) != 0) {
        onModulationStateChanged();
    }
    wake();
    // Needed besides wake, which updates the process function only for a suspended node.
    updateProcessFunc();
}

// Picks up mappings whose nodes already exist. Going through addChildNode gives them the same
// flags, parent and activation as mappings added later.
void ValueAtomNode::refreshSettingsNode()
{
    AtomNode::refreshSettingsNode();
    for (uint64_t i = 0; valueAtom != nullptr && i < valueAtom->getModulationMappingsCount(); ++i) {
        EngineObject* mapping = valueAtom->getModulationMappingsAt(i);
        if (mapping != nullptr && mapping->getNode() != nullptr) {
            addChildNode(MODULATION_CHILD_KIND, mapping->getNode(), std::size_t(i));
        }
    }
    // Covers a readout that was already watched when the node was built, for which no observation
    // message need arrive.
    if (readout.shouldUpdate) {
        wake();
        keepsParentAwake = true;
        forwardToParent();
    }
}

void ValueAtomNode::activate()
{
    active = true;
    updateProcessorActivation();
    // Set again on each activation, not just at construction.
    valueFlags |= jump;
    for (EngineObjectNode* mapping : mappings) {
        // Mappings may already be active through alignMappingActivation, so they are checked to
        // avoid a second activation.
        if (!mapping->active) {
            mapping->activate();
        }
    }
    readout.activate();
}

// Mirrors activate: the node's own state and processor first, then the active mappings, then the
// readout.
void ValueAtomNode::deactivate()
{
    active = false;
    updateProcessorActivation();
    for (EngineObjectNode* mapping : mappings) {
        if (mapping->active) {
            mapping->deactivate();
        }
    }
    readout.deactivate();
}

} // namespace tmo::core
