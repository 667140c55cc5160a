/*
 * Runs a device's contents beside a delayed dry path, and lets one boolean selector decide which
 * of the two reaches the audio and note outputs. connectInputs wires the sources and ends in
 * connectOutputs, which picks the processed side. Building, messages and a lost contents node lead
 * back to that wiring, while a child's changed process function repeats only the output half. Each
 * block, process runs the enabled value and the note mute first, then the contents if they are
 * wanted, then the dry delays and the switches that read them. While the device has no process
 * function, settleIdleOutputs keeps its outputs from showing an old block.
 */
#include "tmo/device/DeviceNode.h"

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

constexpr engine::PortType STEREO = 1;
constexpr engine::PortType NOTES = engine::port_type::kNoteEvents;
constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;

const engine::PortLayout& switchLayout()
{
    // Input 0 takes the dry notes, input 1 the processed ones and input 2 the selector. The layout
    // is static because the switch is handed its address.
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{NOTES, NOTES, BOOL_VALUES},
                                           engine::PortTypeList{NOTES}};
    return layout;
}

const engine::PortLayout& audioSwitchLayout()
{
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{STEREO, STEREO, BOOL_VALUES},
                                           engine::PortTypeList{STEREO}};
    return layout;
}

const engine::PortLayout& audioDelayLayout()
{
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{STEREO}, engine::PortTypeList{STEREO}};
    return layout;
}

SharedMemoryRecord activityRecordOf(EngineObject* helper, EngineObjectNode* node)
{
    // A null helper, or one of another type, fails the cast and gives an empty record, so
    // writeActivity tests its writer before it stores.
    if (auto* shared = dynamic_cast<EngineSharedMemoryHelper*>(helper)) {
        return shared->bindEmbeddedNode(node);
    }
    return {};
}

void connect(engine::Processable& processable, engine::uint port, const engine::Outport* outport)
{
    processable.connectInport(port, outport);
}

void disconnect(engine::Processor& processor, engine::uint port)
{
    engine::Inport* inport = processor.getInport(port);
    // The processor is told only when a link was really cut, so disconnecting a free port changes
    // nothing.
    if (inport != nullptr && inport->isConnected()) {
        inport->disconnect();
        processor.inportDisconnected(port);
    }
}

engine::Outport* silentAudio()
{
    return engine::AudioOutport::getZeroOutport(2);
}

} // namespace

// Boils a block of selector events down to one answer, leaning towards true: no buffer, no events
// or a change within the block all count as wanting the processed side. Two events false, false
// give false; false, true give true, since part of the block needs the contents.
bool selectorWantsProcessed(const engine::Outport* selector) noexcept
{
    const engine::EventBufferBase* events = selector != nullptr ? selector->resolveBuffer() != nullptr
                                                                      ? static_cast<const engine::EventOutport*>(
                                                                            selector)
                                                                            ->resolveEvents()
                                                                      : nullptr
                                                                : nullptr;
    if (events == nullptr || events->count == 0) {
        return true;
    }
    if (events->count > 1) {
        // The switch's first block writes its value twice (carried over, then
        // at time 0); the same value repeated is no change within the block.
        const bool first = events->event<engine::BoolEvent>(0).value;
        for (uint32_t i = 1; i < events->count; ++i) {
            if (events->event<engine::BoolEvent>(i).value != first) {
                return true;
            }
        }
        return first;
    }
    const engine::time_fx1616 time = events->timeAt(0);
    // A lone event later in the block leaves the value before it unknown here, so a single false
    // at time 64 still gives true, while a false carried over or at time 0 gives false.
    if (time != engine::kCarriedOver && time != 0) {
        return true;
    }
    return events->event<engine::BoolEvent>(0).value;
}

DeviceNode::DeviceNode(EngineObject* device, const Setup& setup)
    : ComponentNodeWithChildren(device), contentsObject(setup.contentsObject),
      enabledNode(setup.enabledAtom, setup.enabled),
      outputMeter(setup.outputMeter, setup.outputMeterVuAtom, setup.outputMeterNoteLedAtom,
                  setup.outputMeterChannelSetting),
      audioOutputSource(setup.audioOutputSource), noteOutputSource(setup.noteOutputSource),
      modulatorGrid(setup.modulatorGrid), noteSwitch(&switchLayout(), nullptr),
      audioSwitcher(&audioSwitchLayout(), nullptr), dryAudioDelay(&audioDelayLayout(), nullptr),
      activityCell(setup.sharedMemoryHelper, false, SharedMemoryRecord{}), noteOutput(setup.hasNoteOutput),
      audioOutput(setup.hasAudioOutput), engineReady(setup.engineReady),
      initialDelay(clampEngineDelay(setup.contentsDelay))
{
    effectiveActive = setup.effectiveActive;
    enabledNode.build();
    audioOutputSource.build();
    noteOutputSource.build();
    modulatorGrid.build();
    // Each member object keeps its embedded node as its own, so its messages
    // and child edits reach it.
    for (EngineObjectNode* part : embeddedParts()) {
        if (EngineObject* object = part->getEngineObject()) {
            object->attachEmbeddedNode(part);
        }
    }
    // The cell starts with an empty record because binding needs the address of the finished
    // member.
    activityCell.record = activityRecordOf(setup.sharedMemoryHelper, &activityCell);
    // With a contents object the pointer stays null until build has that object create the node; a
    // ready-made node is taken over only without one.
    contents = setup.contentsObject == nullptr ? setup.contentsNode : nullptr;
    // The switcher's first change jumps; later ones fade.
    audioSwitcher.jumpNext = true;
}

DeviceNode::~DeviceNode()
{
    // The parts are members and die with this node, so their engine objects must let go of them
    // first.
    for (EngineObjectNode* part : embeddedParts()) {
        if (EngineObject* object = part->getEngineObject()) {
            object->detachEmbeddedNode(part);
        }
    }
    if (auto* helper = dynamic_cast<EngineSharedMemoryHelper*>(activityCell.getEngineObject())) {
        // The helper is cleared only while it still points at this cell; a node lent to it since
        // then stays in place.
        if (helper->getNode() == &activityCell) {
            helper->lendNode(nullptr);
        }
    }
    deleteHeldPart(contents);
}

void DeviceNode::forgetPart(EngineObjectNode* part)
{
    if (part == contents) {
        // The pointer is cleared before rewiring, so connectInputs skips the departing node and
        // connectOutputs replaces it with silence on the audio side and the dry notes on the note
        // side.
        contents = nullptr;
        connectInputs();
    }
}

std::array<EngineObjectNode*, 5> DeviceNode::embeddedParts() noexcept
{
    return {&enabledNode, &outputMeter, &audioOutputSource, &noteOutputSource, &modulatorGrid};
}

engine::Outport* DeviceNode::getOutport(engine::uint port)
{
    if (port == 0) {
        return audioOutput ? audioSwitcher.getOutport(0) : nullptr;
    }
    if (port == 1) {
        return passesNotes() ? noteSwitch.getOutport(0) : nullptr;
    }
    return nullptr;
}

void DeviceNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        // An unchanged outport skips the whole rewiring, which would also mark the pre-list dirty.
        if (outport != audioInput) {
            audioInput = outport;
            connectInputs();
        }
    } else if (port == 1) {
        // Incoming notes feed two places: the mute, whose output goes to the contents, and the dry
        // delay, which takes them unmuted.
        if (outport == nullptr) {
            disconnect(noteMute, 0);
            disconnect(dryNoteDelay, 0);
        } else {
            connect(noteMute, 0, outport);
            connect(dryNoteDelay, 0, outport);
        }
    }
}

// Overwrites the held pointer without deleting the node it replaces, so the caller has to settle
// that first, as build does.
void DeviceNode::adoptContents(ComponentNode* node)
{
    contents = node;
    if (contents == nullptr) {
        return;
    }
    contents->partHolder = this;
    contents->setParent(this);
    contents->updateProcessFunc();
}

void DeviceNode::build()
{
    ComponentNodeWithChildren::build();
    // process refills this list with push_back, and clear keeps the capacity, so reserving here
    // keeps allocation out of the audio block.
    if (preList.capacity() < PRE_LIST_RESERVE) {
        preList.reserve(PRE_LIST_RESERVE);
    }
    ComponentNode* node = contents;
    if (contentsObject != nullptr) {
        node = dynamic_cast<ComponentNode*>(contentsObject->createNode<EngineObjectNode>());
    }
    if (node != contents) {
        deleteHeldPart(contents);
    }
    if (node != nullptr) {
        // Set before updateActiveState, because activate passes the activation on through this
        // pointer.
        contents = node;
        updateActiveState();
        adoptContents(node);
    }
    enabledNode.setParent(this);
    enabledNode.updateProcessFunc();
    noteMute.setParent(this);
    noteSwitch.setParent(this);
    // Both sources tap the switch outputs, so they see the signal after the choice between dry and
    // processed.
    audioOutputSource.setSourceOutport(audioSwitcher.getOutport(0));
    noteOutputSource.setSourceOutport(noteSwitch.getOutport(0));
    setDelay(initialDelay);
    audioSwitcher.setParent(this);
    dryAudioDelay.setParent(this);
    dryNoteDelay.setParent(this);
    // This link is made once here; connectInputs and connectOutputs touch only the switch's other
    // two inputs.
    connect(noteSwitch, 0, dryNoteDelay.getOutport(0));
    enabledNode.updateProcessFunc();
    outputMeter.updateProcessFunc();
    outputMeter.setParent(this);
    outputMeter.updateProcessFunc();
    connectInputs();
}

// Audio and notes get the same delay, so the two dry paths stay in time with each other. Handed
// parts are taken in the order addDelayParts adds them, the audio line before the note ring.
void DeviceNode::setDelay(int32_t samples, HandedDelays* handed)
{
    if (handed != nullptr) {
        handed->line(dryAudioDelay, samples);
        handed->ring(dryNoteDelay, samples);
    } else {
        dryAudioDelay.setDelayTime(samples);
        dryNoteDelay.setDelayTime(samples);
    }
}

void DeviceNode::addDelayParts(DelayHandover& handover, int32_t samples) const
{
    // The same clamp is applied when the delay message arrives, so the parts are sized for the
    // value that setDelay will later use.
    const int32_t frames = clampEngineDelay(samples);
    handover.addLine(dryAudioDelay, frames);
    handover.addRing<engine::NoteEvent>(frames);
}

void DeviceNode::connectInputs()
{
    const engine::Outport* input = audioInput != nullptr ? audioInput : silentAudio();
    // Without contents the input goes to the switch undelayed; with contents the link is replaced
    // below by the delayed copy.
    connect(audioSwitcher, 0, input);
    if (contents != nullptr) {
        connect(dryAudioDelay, 0, input);
        connect(audioSwitcher, 0, dryAudioDelay.getOutport(0));
        contents->connectInport(0, input);
        contents->connectInport(1, noteMute.getOutport(0));
        contents->updateProcessFunc();
    }
    // Until the engine is ready, the mute and both switches follow a constant zero outport in
    // place of the enabled value.
    const engine::Outport* selector =
        engineReady ? enabledNode.getOutport(0) : engine::DiscreteParameterOutport::getZeroOutport();
    connect(noteMute, 1, selector);
    connect(noteSwitch, 2, selector);
    connect(audioSwitcher, 2, selector);
    audioSwitcher.updateProcessFunc();
    connectOutputs();
    preListDirty = true;
}

// Chooses what input 1 of each switch hears. The fallbacks differ: audio falls back to silence,
// but notes fall back to the delayed dry notes.
void DeviceNode::connectOutputs()
{
    const bool processing = contents != nullptr && engineReady;
    engine::Outport* audio = silentAudio();
    // Contents with no process function write no new block, so their audio buffer is not used even
    // if it exists.
    if (processing && audioOutput && !contents->processFunc.isEmpty()) {
        engine::Outport* own = contents->getOutport(0);
        if (own != nullptr && own->hasBuffer()) {
            audio = own;
        }
    }
    connect(audioSwitcher, 1, audio);
    engine::Outport* notes = dryNoteDelay.getOutport(0);
    if (processing && noteOutput) {
        engine::Outport* own = contents->getOutport(1);
        if (own != nullptr && own->hasBuffer()) {
            notes = own;
        }
    }
    connect(noteSwitch, 1, notes);
    // With no process function the switches do not run, so new wiring would not show at the
    // outputs until settled here.
    if (processFunc.isEmpty()) {
        settleIdleOutputs();
    }
}

void DeviceNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case CONTENTS_MESSAGE:
        // The replaced node belongs to its own engine object, which deletes it.
        adoptContents(static_cast<ComponentNode*>(static_cast<EngineObjectNode*>(arguments->getPointer(0))));
        updateActiveState();
        // Rewiring comes after adoption, because connectOutputs looks at the new node's process
        // function and outports.
        connectInputs();
        break;
    case CONTENTS_DELAY_MESSAGE: {
        // Argument 0 holds the delay in samples; the handed parts are read from argument 1 on.
        HandedDelays handed(*this, arguments, 1);
        setDelay(clampEngineDelay(arguments->getInt(0)), &handed);
        break;
    }
    case EFFECTIVE_ACTIVE_MESSAGE:
        effectiveActive = arguments->getBool(0);
        noteMute.releasePending = true;
        updateActiveState();
        updateProcessFunc();
        break;
    case HAS_AUDIO_OUTPUT_MESSAGE:
        audioOutput = arguments->getBool(0);
        connectInputs();
        break;
    case HAS_NOTE_OUTPUT_MESSAGE:
        noteOutput = arguments->getBool(0);
        connectInputs();
        break;
    case ENGINE_READY_MESSAGE:
        engineReady = arguments->getBool(0);
        connectInputs();
        if (engineReady) {
            // From dry to processed is a fade, not a jump.
            audioSwitcher.jumpNext = false;
        }
        break;
    default:
        break;
    }
}

// Publishes 1 while the device runs and 0 once it stops; without a usable record the value is
// dropped.
void DeviceNode::writeActivity(uint32_t value) noexcept
{
    const SharedMemoryRecordWriter writer(activityCell.record, sizeof(uint32_t));
    if (writer) {
        writer.store<uint32_t>(0, value);
    }
}

void DeviceNode::processFuncChanged(const engine::ProcessableAndProcessFunc& record)
{
    writeActivity(record.isEmpty() ? 0 : 1);
    if (record.isEmpty()) {
        settleIdleOutputs();
    }
}

void DeviceNode::settleIdleOutputs()
{
    // Not run, the switchers would go on showing their last block: the audio
    // output forwards to the selected side as it stands now, the note output
    // holds nothing.
    const bool processed = selectorWantsProcessed(audioSwitcher.selector.outport);
    // Side b is the processed input and side a the dry one, matching inputs 1 and 0 of the layout.
    const engine::Inport& side = processed ? static_cast<const engine::Inport&>(audioSwitcher.b) : audioSwitcher.a;
    audioSwitcher.proxy.setForward(side.outport != nullptr ? const_cast<engine::Outport*>(side.outport)
                                                            : silentAudio());
    // Clearing keeps readers from meeting the last block's notes again in every later block.
    if (auto* notes = static_cast<engine::EventOutport*>(noteSwitch.getOutport(0))->getBuffer()) {
        notes->clear();
    }
}

void DeviceNode::activate()
{
    active = true;
    // process puts contents to sleep and wakes them on its own, so their active flag can differ
    // from the device's and is checked first.
    if (contents != nullptr && !contents->active) {
        contents->activate();
    }
    outputMeter.activate();
    dryAudioDelay.activate();
    dryNoteDelay.activate();
    audioSwitcher.active = true;
    noteSwitch.activate();
    enabledNode.activate();
    noteMute.activate();
    writeActivity(1);
}

void DeviceNode::deactivate()
{
    writeActivity(0);
    if (contents != nullptr && contents->active) {
        contents->deactivate();
    }
    outputMeter.deactivate();
    dryAudioDelay.deactivate();
    dryNoteDelay.deactivate();
    audioSwitcher.active = false;
    // The next start goes straight to the selected side instead of fading from whatever sounded
    // before the stop.
    audioSwitcher.jumpNext = true;
    noteSwitch.deactivate();
    enabledNode.deactivate();
    noteMute.deactivate();
    active = false;
}

// Which child changed does not matter. Contents that gained or lost their process function change
// the audio source, the pre-list may need another entry, and the device's own function depends on
// its children's, so all three are brought up to date.
void DeviceNode::invalidateProcessFunc(engine::Processable*)
{
    preListDirty = true;
    connectOutputs();
    updateProcessFunc();
}

engine::ProcessableAndProcessFunc DeviceNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An inactive device never runs; an active one runs as long as its contents or its meter have
    // work.
    if (effectiveActive && ((contents != nullptr && !contents->processFunc.isEmpty()) ||
                            !outputMeter.processFunc.isEmpty())) {
        return engine::ProcessableAndProcessFunc::of(this, &DeviceNode::process);
    }
    return {};
}

void DeviceNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    enabledNode.refreshSettingsNode();
    modulatorGrid.refreshSettingsNode();
    for (std::size_t i = 0; i < modulatorGrid.getDevices().size(); ++i) {
        if (ComponentNode* auxiliary = modulatorGrid.getDevices().get(i)->getContentsNode()) {
            auxiliary->refreshSettingsNode();
        }
    }
    if (contents != nullptr) {
        contents->refreshSettingsNode();
    }
}

void DeviceNode::updateActiveState()
{
    if (effectiveActive) {
        // Switching on waits for an active parent and does nothing without one, while switching
        // off needs no such check.
        if (!active && parent != nullptr && parent->active) {
            activate();
        }
    } else if (active) {
        deactivate();
    }
}

void DeviceNode::clearAllBuffers()
{
    noteMute.releasePending = true;
    // The cast gives null both for missing contents and for contents that do not support clearing,
    // and either is skipped.
    if (auto* clearable = dynamic_cast<BufferClearing*>(contents)) {
        clearable->clearAllBuffers();
    }
}

// Lists the memory that process touches, roughly in the order it is used. The plan notes whether
// the enabled node was included as a running part, so process can flag the plan as changed once
// that no longer holds.
void DeviceNode::addToPrefetchPlan(engine::PrefetchPlan& plan)
{
    plan.addLines(this, 2);
    plan.add(&activityCell);
    plan.add(&preList);
    plan.add(preList.data());
    plan.add(&audioInput);
    plan.add(&engineReady);
    plan.add(&notesArriving);
    plan.add(&contents);
    // Asleep, the enabled value is only read (its outport and events).
    planRunsEnabledNode = !enabledNode.processFunc.isEmpty();
    if (planRunsEnabledNode) {
        plan.addProcessable(&enabledNode);
    } else {
        plan.addOutport(enabledNode.getOutport(0));
    }
    plan.addProcessable(&noteMute);
    if (contents != nullptr) {
        plan.addProcessable(contents);
        plan.addOutport(contents->getOutport(0));
        plan.addOutport(contents->getOutport(1));
    }
    if (passesNotes()) {
        plan.addProcessable(&dryNoteDelay);
        plan.addProcessable(&noteSwitch);
    }
    if (audioOutput) {
        plan.addProcessable(&dryAudioDelay);
        plan.addProcessable(&audioSwitcher);
    }
    plan.addProcessable(&outputMeter);
}

void DeviceNode::process(const engine::Context* context)
{
    writeActivity(1);
    if (preListDirty) {
        preListDirty = false;
        preList.clear();
        // A part that is suspended or has no function stays off the list, which therefore holds at
        // most two entries, the enabled node before the mute.
        const bool runsEnabledNode = !enabledNode.suspended && !enabledNode.processFunc.isEmpty();
        if (runsEnabledNode) {
            preList.push_back(enabledNode.processFunc);
        }
        planChanged = planChanged || runsEnabledNode != planRunsEnabledNode;
        if (!noteMute.suspended && !noteMute.processFunc.isEmpty()) {
            preList.push_back(noteMute.processFunc);
        }
    }
    if (contents == nullptr) {
        return;
    }
    // These run before anything else because the selector read below comes from the enabled node,
    // and the contents take their notes from the mute.
    for (const engine::ProcessableAndProcessFunc& record : preList) {
        record.call(context);
    }
    // A value node that finds nothing left to change goes to sleep inside its
    // block without telling its parent, so the list is made again without it;
    // waking tells the parent, which marks the list dirty.
    if (!preList.empty() && preList.front().processable == &enabledNode && enabledNode.processFunc.isEmpty()) {
        // Testing the front entry is enough, since the enabled node is pushed first whenever it is
        // listed.
        preListDirty = true;
    }
    const bool requested = runRequest;
    // A request counts for one block only; whoever needs the contents longer must set it again.
    runRequest = false;
    if (engineReady) {
        const engine::Outport* selector = enabledNode.getOutport(0);
        const bool processedWanted = selectorWantsProcessed(selector);
        const bool noteSide = passesNotes() ? requested || processedWanted : requested;
        // A nonzero mix step means a fade is still under way, so the contents keep running under
        // it. With audio output, no request and a selector gone false, they run on while the step
        // is nonzero and are deactivated in the first block that finds it at 0. With neither notes
        // nor audio going out, only a request runs them.
        const bool audioSide = audioOutput ? noteSide || processedWanted || audioSwitcher.mixStep != 0.0f : noteSide;
        if (audioSide) {
            // Contents put to sleep by an earlier block must be activated before their function is
            // called.
            if (!contents->active) {
                contents->activate();
            }
            contents->processFunc.call(context);
        } else if (contents->active) {
            contents->deactivate();
        }
    }
    if (passesNotes()) {
        if (!dryNoteDelay.isEnabled()) {
            dryNoteDelay.setEnabled(true);
        }
        // The delay runs before the switch, which reads the delay's output within this same block.
        dryNoteDelay.processFunc.call(context);
        noteSwitch.processFunc.call(context);
    }
    if (audioOutput) {
        // The dry line is worked only while audio arrives. Its function is chosen again only when
        // that changes, and before the call below, so the call already uses the new choice.
        if (dryAudioDelay.enabled != audioArriving) {
            dryAudioDelay.enabled = audioArriving;
            dryAudioDelay.updateProcessFunc();
        }
        dryAudioDelay.processFunc.call(context);
        // Runs last, as both its sides, the contents' output and the delayed input, must hold this
        // block by now.
        audioSwitcher.processFunc.call(context);
    }
}

} // namespace tmo::core
