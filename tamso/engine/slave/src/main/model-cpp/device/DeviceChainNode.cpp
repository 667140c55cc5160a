/*
 * Runs the devices of a chain in series for each block, together with the chain's input delays,
 * preview notes, meters and optional instrument switcher. Devices are not wired to each other:
 * they all read the forwarding outports runningAudio and runningNotes, and process() moves those
 * forwards to each device's output before the next device runs. build() creates the parts,
 * connectDevices() rewires them after any change, and chooseProcessFunc() lets the chain go idle
 * once nothing sounds or is pending. While idle, the audio output forwards to the input.
 */
#include "tmo/device/DeviceChainNode.h"

#include <algorithm>

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/processor/NoteMergeProcessor.h"
#include "engine/processor/NoteProcessors.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/DeviceChainMeterNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/device/PreviewNotePlayerNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/engine/ProcessableActivation.h"

namespace tmo::core {

namespace {

constexpr engine::PortType STEREO = 1;
constexpr engine::PortType NOTES = engine::port_type::kNoteEvents;
constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;
// Forward chains are short; a longer walk means a loop, which never leads back.
constexpr int MAX_FORWARD_STEPS = 4096;

// Static, so that the layout outlives the delay member that is constructed with a pointer to it.
const engine::PortLayout& stereoDelayLayout()
{
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{STEREO}, engine::PortTypeList{STEREO}};
    return layout;
}

template <class T>
T* makeProcessor(std::initializer_list<engine::PortType> in, std::initializer_list<engine::PortType> out)
{
    // The layout lives only for the duration of this call. The caller owns the returned processor.
    const engine::PortLayout layout{nullptr, engine::PortTypeList(in), engine::PortTypeList(out)};
    return engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr);
}

engine::Outport* silentAudio()
{
    return engine::AudioOutport::getZeroOutport(2);
}

// Whether following `from`'s forward links reaches `target`.
bool leadsTo(const engine::Outport* from, const engine::Outport* target) noexcept
{
    int steps = 0;
    // The starting outport counts too, so leadsTo(x, x) is true. Callers ask this before they
    // forward a running outport to a device's output: if a bypassed device's output already
    // forwards to runningAudio, pointing runningAudio back at it would close a loop.
    for (const engine::Outport* at = from; at != nullptr && steps < MAX_FORWARD_STEPS; at = at->forward, ++steps) {
        if (at == target) {
            return true;
        }
    }
    return false;
}

// Audible: a buffer that is not compressed silence (an expanded buffer of
// zeros still counts as audio; no buffer or no channels do not).
bool carriesAudio(engine::Outport* outport) noexcept
{
    const engine::AudioBuffer* buffer =
        outport != nullptr ? static_cast<engine::AudioOutport*>(outport)->resolveAudio() : nullptr;
    if (buffer == nullptr || buffer->channels == 0) {
        return false;
    }
    if (!buffer->isCompressed()) {
        return true;
    }
    // A compressed buffer holds one constant value per channel, so one sample each is enough: 0
    // and 0.2 count as audio, 0 and 0 as silence.
    for (uint32_t c = 0; c < buffer->channels; ++c) {
        if (buffer->samples()[c] != 0.0f) {
            return true;
        }
    }
    return false;
}

uint32_t eventCountOf(engine::Outport* outport) noexcept
{
    // The cast is unchecked, so the outport must be one that carries events.
    return outport != nullptr ? static_cast<engine::EventOutport*>(outport)->getEventCount() : 0;
}

void connectChanged(engine::Processor& processor, engine::uint port, const engine::Outport* outport)
{
    processor.connectInport(port, outport);
}

void disconnect(engine::Processor& processor, engine::uint port)
{
    engine::Inport* inport = processor.getInport(port);
    // The processor is told only about a connection that really ended, so calling this on an
    // unconnected port has no effect.
    if (inport != nullptr && inport->isConnected()) {
        inport->disconnect();
        processor.inportDisconnected(port);
    }
}

} // namespace

DeviceChainNode::DeviceChainNode(EngineObject* chain) : DeviceChainNode(chain, Setup{}) {}

// The forwards start at silent and empty outports, so they lead somewhere even before build(). The
// node manager active at this moment is kept, because report() falls back on it when none is
// applying changes on its thread.
DeviceChainNode::DeviceChainNode(EngineObject* chain, Setup initial)
    : ComponentNodeWithChildren(chain), setup(std::move(initial)), inputAudioDelay(&stereoDelayLayout(), nullptr),
      builtUnder(activeNodeManager())
{
    runningAudio.setForward(silentAudio());
    preFx.setForward(silentAudio());
    runningNotes.setForward(engine::EventOutport::getEmptyNoteOutport());
}

DeviceChainNode::~DeviceChainNode()
{
    // The input meter, pre-effects source and preview player may be nodes of model objects, so
    // they go through deleteHeldPart(). The switcher, merge and mute are made by the chain alone
    // and are deleted directly.
    deleteHeldPart(inputMeter);
    delete instrumentSwitcher;
    deleteHeldPart(preFxSource);
    deleteHeldPart(previewPlayer);
    delete noteMute;
    delete noteMerge;
    // The devices go with their chain: when the chain goes before their
    // objects (the whole graph at teardown), nobody else deletes them.
    for (EngineObjectNode* device : devices) {
        deleteHeldChild(device, this);
    }
    devices.clear();
}

const engine::Outport* DeviceChainNode::getInput(engine::uint port) const noexcept
{
    switch (port) {
    case AUDIO_INPORT:
        return audioInput;
    case NOTE_INPORT:
        return noteInput;
    case CLIP_GATE_INPORT:
        return selectorInput;
    case PLAYBACK_INPORT:
        return alternativeAudioInput;
    default:
        return nullptr;
    }
}

DeviceNode* DeviceChainNode::getDevice(std::size_t index) const noexcept
{
    return devices.get(index);
}

engine::Outport* DeviceChainNode::audioInputOrSilence() const noexcept
{
    return audioInput != nullptr ? const_cast<engine::Outport*>(audioInput) : silentAudio();
}

engine::Outport* DeviceChainNode::getOutport(engine::uint port)
{
    if (port == 0) {
        return &runningAudio;
    }
    if (port == 1) {
        // There is no note output until build() has created the mute.
        return noteMute != nullptr ? noteMute->getOutport(0) : nullptr;
    }
    return nullptr;
}

void DeviceChainNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    switch (port) {
    case AUDIO_INPORT:
        audioInput = outport;
        // Until the chain is built (or while it does not process) its output is its input.
        if (processFunc.isEmpty()) {
            runningAudio.setForward(audioInputOrSilence());
        }
        connectDevices();
        break;
    case NOTE_INPORT:
        noteInput = outport;
        // Before build() there is no merge yet; the stored noteInput is then connected by build().
        // On the merge, port 0 belongs to the preview player and port 1 to the chain's input.
        if (noteMerge != nullptr) {
            if (outport != nullptr) {
                connectChanged(*noteMerge, 1, outport);
            } else {
                disconnect(*noteMerge, 1);
            }
        }
        connectDevices();
        break;
    case CLIP_GATE_INPORT:
        selectorInput = outport;
        // The switcher is made when this port is first touched and stays from then on, even if the
        // port is disconnected. Chains that never get this input run without one.
        if (instrumentSwitcher == nullptr) {
            instrumentSwitcher = makeProcessor<engine::AudioSwitcherProcessor>({STEREO, STEREO, BOOL_VALUES}, {STEREO});
            instrumentSwitcher->setParent(this);
        }
        if (outport != nullptr) {
            connectChanged(*instrumentSwitcher, 2, outport);
        } else {
            disconnect(*instrumentSwitcher, 2);
        }
        instrumentSwitcher->updateProcessFunc();
        // activate() may already have run before the switcher existed, so it is brought to the
        // chain's present state here.
        if (instrumentSwitcher->active != active) {
            setPartActive(instrumentSwitcher, active);
        }
        connectDevices();
        break;
    case PLAYBACK_INPORT:
        alternativeAudioInput = outport;
        connectDevices();
        break;
    default:
        break;
    }
}

// Creates or fetches every part and wires it up. For the meter, the pre-effects source and the
// preview player, the node of the model object is preferred, and the chain makes its own when
// there is none. The merge and the mute are made anew on each call. connectDevices() has to come
// last, since it wires the parts that exist by then.
void DeviceChainNode::build()
{
    ComponentNodeWithChildren::build();

    // The meter model's node when the chain has a meter, else one of the chain's own.
    DeviceChainMeterNode* meter = nullptr;
    if (setup.inputMeter != nullptr) {
        meter = setup.inputMeter->createNode<DeviceChainMeterNode>();
    }
    if (meter == nullptr) {
        meter = new DeviceChainMeterNode(nullptr, setup.inputMeterVuAtom, setup.inputMeterNoteLedAtom,
                                         setup.inputMeterChannelSetting);
    }
    // A repeated build can get the same node back from the model object. The comparison keeps it
    // from being deleted while still in use. The same test guards the pre-effects source and the
    // preview player.
    if (meter != inputMeter) {
        deleteHeldPart(inputMeter);
        inputMeter = meter;
        inputMeter->partHolder = this;
    }
    inputMeter->setParent(this);
    inputMeter->updateProcessFunc();

    observeInputEvents = setup.observeInputEvents;
    preFx.setForward(silentAudio());

    SelectableAudioSourceNode* source = nullptr;
    if (setup.preFxAudioOutputSource != nullptr) {
        source = dynamic_cast<SelectableAudioSourceNode*>(
            setup.preFxAudioOutputSource->createNode<EngineObjectNode>());
    }
    if (source == nullptr) {
        source = new SelectableAudioSourceNode(nullptr);
        source->build();
    }
    if (source != preFxSource) {
        deleteHeldPart(preFxSource);
        preFxSource = source;
        preFxSource->partHolder = this;
    }
    // The source is given the chain's forwarding outport, so process() can redirect it each block
    // without touching the source again.
    preFxSource->setSourceOutport(&preFx);

    positionOfFirstInstrument = setup.positionOfFirstInstrument;

    PreviewNotePlayerNode* player = nullptr;
    if (setup.previewNotePlayer != nullptr) {
        player = dynamic_cast<PreviewNotePlayerNode*>(setup.previewNotePlayer->createNode<EngineObjectNode>());
    }
    if (player == nullptr) {
        player = new PreviewNotePlayerNode(nullptr);
        player->build();
    }
    if (player != previewPlayer) {
        deleteHeldPart(previewPlayer);
        previewPlayer = player;
        previewPlayer->partHolder = this;
    }
    previewPlayer->setParent(this);

    auto* merge = makeProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({NOTES, NOTES}, {NOTES});
    delete noteMerge;
    noteMerge = merge;
    noteMerge->setParent(this);
    connectChanged(*noteMerge, 0, previewPlayer->getOutport(0));
    // The input may have been connected before the merge existed, or to the merge just deleted.
    if (noteInput != nullptr) {
        connectChanged(*noteMerge, 1, noteInput);
    }

    auto* mute = new engine::NoteMuteProcessor();
    delete noteMute;
    noteMute = mute;
    noteMute->setParent(this);

    for (std::size_t i = 0; i < setup.playbackDevices.size(); ++i) {
        if (EngineObject* device = setup.playbackDevices[i]) {
            // The index is the position in the setup list, so a null entry leaves a gap in the
            // numbering passed on.
            addChildNode(DEVICE_KIND, device->createNode<EngineObjectNode>(), i);
        }
    }
    inputAudioDelay.setParent(this);
    inputNoteDelay.setParent(this);
    connectDevices();
}

void DeviceChainNode::setInputDelay(int32_t samples)
{
    inputAudioDelay.setDelayTime(samples);
}

void DeviceChainNode::setEventDelay(int32_t samples)
{
    inputNoteDelay.setDelayTime(samples);
}

void DeviceChainNode::setCompensationDelay(int32_t samples)
{
    // Audio and notes get the same delay, so that they stay aligned when they reach the devices.
    setInputDelay(samples);
    setEventDelay(samples);
}

void DeviceChainNode::setCompensationDelay(int32_t samples, HandedDelays& handed)
{
    // Sets both delays from storage prepared beforehand. The order matches addCompensationParts():
    // the audio line first, then the note ring.
    handed.line(inputAudioDelay, samples);
    handed.ring(inputNoteDelay, samples);
}

void DeviceChainNode::addCompensationParts(DelayHandover& handover, int32_t samples) const
{
    // Prepares the storage for a coming delay change and leaves this node as it is.
    handover.addLine(inputAudioDelay, samples);
    handover.addRing<engine::NoteEvent>(samples);
}

void DeviceChainNode::addToPrefetchPlan(engine::PrefetchPlan& plan)
{
    constexpr std::size_t line = engine::PrefetchPlan::kLineBytes;
    // Rounds up to whole cache lines: with lines of 64 bytes, an object of 1000 bytes would take
    // (1000 + 63) / 64 = 16. The parts that follow are listed roughly in the order in which
    // process() uses them.
    plan.addLines(this, (sizeof(DeviceChainNode) + line - 1) / line);
    plan.addProcessable(previewPlayer);
    plan.addProcessable(noteMerge);
    plan.addProcessable(&inputAudioDelay);
    plan.addProcessable(&inputNoteDelay);
    plan.addProcessable(inputMeter);
    plan.addProcessable(instrumentSwitcher);
    // The block walks the devices through the list's own storage.
    if (!devices.empty()) {
        plan.add(&*devices.begin());
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices.get(i)->addToPrefetchPlan(plan);
    }
    plan.addProcessable(noteMute);
}

// Brings the chain's wiring back to its starting point: the running outports lead to the chain
// input again, and each device and meter is connected to them. It is called after each change of
// an input, a device or the first instrument's position. It copes with parts that do not exist
// yet, because inputs can be connected before build().
void DeviceChainNode::connectDevices()
{
    // Counts wiring changes. process() adds to it as well when a device reports a changed plan.
    ++wiringCount;
    runningAudio.setForward(audioInputOrSilence());
    if (noteMerge != nullptr) {
        runningNotes.setForward(noteMerge->getOutport(0));
    }
    if (inputMeter != nullptr) {
        inputMeter->setInputs(&runningAudio, &runningNotes);
    }
    if (instrumentSwitcher != nullptr) {
        // Input 1 is the alternative signal and falls back to the chain input, or to silence.
        // Input 0 is replaced in each block by runInstrumentSwitcher().
        connectChanged(*instrumentSwitcher, 1,
                       alternativeAudioInput != nullptr ? alternativeAudioInput : audioInputOrSilence());
        connectChanged(*instrumentSwitcher, 0, &runningAudio);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        DeviceNode* device = devices.get(i);
        // Each device is connected to the chain's forwarding outport and not to its predecessor,
        // so adding or removing a device needs no rewiring between neighbours. An audio connection
        // that is already right is left alone.
        if (device->getAudioInput() != &runningAudio) {
            device->connectInport(0, &runningAudio);
        }
        device->connectInport(1, &runningNotes);
        if (device->effectiveActive) {
            device->updateProcessFunc();
        }
        device->getOutputMeter().setInputs(&runningAudio, &runningNotes);
        device->getOutputMeter().updateProcessFunc();
    }
    if (previewPlayer != nullptr) {
        previewPlayer->updateProcessFunc();
    }
    if (noteMerge != nullptr) {
        noteMerge->updateProcessFunc();
    }
    // Comes last because chooseProcessFunc() looks at the functions of the devices and the preview
    // player, which were refreshed above.
    updateProcessFunc();
}

void DeviceChainNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case OBSERVE_INPUT_EVENTS_MESSAGE:
        // Both messages handled here must carry a value at index 0; it is read without a check.
        observeInputEvents = arguments->getBool(0);
        break;
    case POSITION_OF_FIRST_INSTRUMENT_MESSAGE:
        positionOfFirstInstrument = arguments->getInt(0);
        connectDevices();
        break;
    default:
        ComponentNodeWithChildren::processMessage(messageId, arguments);
        break;
    }
}

void DeviceChainNode::processFuncChanged(const engine::ProcessableAndProcessFunc& record)
{
    // Once the chain stops running, nothing moves the forward any more. Pointing it at the input
    // lets audio pass through instead of leaving readers at the last device's output.
    if (record.isEmpty()) {
        runningAudio.setForward(audioInputOrSilence());
    }
}

// Switches the chain and the parts it has at this moment. Devices added later and a switcher made
// later are matched to the flag in doAddChildNode() and connectInport().
void DeviceChainNode::activate()
{
    active = true;
    if (inputMeter != nullptr) {
        inputMeter->activate();
    }
    setPartActive(previewPlayer, true);
    setPartActive(noteMerge, true);
    setPartActive(noteMute, true);
    inputAudioDelay.activate();
    inputNoteDelay.activate();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices.get(i)->activate();
    }
    setPartActive(instrumentSwitcher, true);
}

void DeviceChainNode::deactivate()
{
    if (inputMeter != nullptr) {
        inputMeter->deactivate();
    }
    setPartActive(previewPlayer, false);
    setPartActive(noteMerge, false);
    setPartActive(noteMute, false);
    inputAudioDelay.deactivate();
    inputNoteDelay.deactivate();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices.get(i)->deactivate();
    }
    setPartActive(instrumentSwitcher, false);
    active = false;
}

// The chain has to run as long as any one reason holds: a device, the input meter or the preview
// player has work, an input is active, a delay still holds something, or notes that left the chain
// have not ended. Only when all of these are gone is the answer empty and the chain idle.
engine::ProcessableAndProcessFunc DeviceChainNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    const auto run = engine::ProcessableAndProcessFunc::of(this, &DeviceChainNode::process);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceNode* device = devices.get(i);
        if (device->effectiveActive && !device->processFunc.isEmpty()) {
            return run;
        }
    }
    if (inputMeter != nullptr && !inputMeter->processFunc.isEmpty()) {
        return run;
    }
    if (previewPlayer != nullptr && !previewPlayer->processFunc.isEmpty()) {
        return run;
    }
    if (audioActivity || noteActivity) {
        return run;
    }
    // Notes can still be waiting in the delay after the note input has gone quiet.
    if (inputNoteDelay.hasPendingEvents()) {
        return run;
    }
    // Likewise for audio: the remaining frames have to drain after the delay has been disabled.
    if (inputAudioDelay.enabled || inputAudioDelay.drainFrames > 0) {
        return run;
    }
    if (noteMute != nullptr) {
        const engine::NoteTracker& notes = noteMute->tracker;
        for (int channel = 0; channel < 16; ++channel) {
            // A note-on that passed noteMute without its note-off keeps its channel held, so the
            // chain goes on running even with both inputs idle. Notes sustained after their
            // release and a pressed pedal count in the same way.
            if (notes.anyHeld(channel) || (notes.sustained[channel][0] | notes.sustained[channel][1]) != 0) {
                return run;
            }
        }
        if (notes.pedal != 0) {
            return run;
        }
        const engine::EventBufferBase* out = noteMute->noteOutport.getBuffer();
        // Events left in the output buffer ask for another block, so the chain does not go idle
        // directly after sending some.
        if (out != nullptr && out->count > 0) {
            return run;
        }
    }
    return {};
}

void DeviceChainNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices.get(i)->refreshSettingsNode();
    }
}

NodeChildContainerBase* DeviceChainNode::getChildContainer(uint32_t index)
{
    return index == DEVICE_KIND ? &devices : nullptr;
}

void DeviceChainNode::clearAllBuffers()
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices.get(i)->clearAllBuffers();
    }
}

void DeviceChainNode::setInputActive(uint32_t port, bool value)
{
    // For a port above 1 the reference is bound to the note flag, but the test below returns
    // before anything is written.
    bool& flag = port == 0 ? audioActivity : noteActivity;
    if (port > 1 || flag == value) {
        return;
    }
    flag = value;
    updateProcessFunc();
}

// Takes a device into the chain and claims it as a part. A node that is not a DeviceNode is
// ignored without an error, whereas an unknown kind is an illegal state.
void DeviceChainNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != DEVICE_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
        return;
    }
    auto* device = dynamic_cast<DeviceNode*>(child);
    if (device == nullptr) {
        return;
    }
    devices.insert(device, index);
    claimPart(device, this);
    device->setParent(this);
    device->updateProcessFunc();
    // The device may come from a chain in another state, or have never been activated, so its
    // state is matched to this chain's.
    if (active && !device->active) {
        device->activate();
    } else if (!active && device->active) {
        device->deactivate();
    }
    if (device->passesNotes()) {
        // The new device now sits in the path of the notes. The flag makes the next block set
        // releasePending on the note mute of each active device.
        releasePending = true;
    }
    connectDevices();
}

// Takes a device out of the chain. Its note tracker is examined first: notes still held there
// would get no note-off from it after the removal, so a release is requested from the remaining
// devices.
void DeviceChainNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != DEVICE_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
        return;
    }
    auto* device = dynamic_cast<DeviceNode*>(child);
    if (device == nullptr) {
        return;
    }
    if (device->passesNotes()) {
        const engine::NoteTracker& notes = device->getNoteSwitch().tracker;
        for (int channel = 0; channel < 16; ++channel) {
            if (notes.anyHeld(channel)) {
                releasePending = true;
                break;
            }
        }
    }
    // The device's inputs lead to outports inside this chain, so they are cut before the device is
    // let go and cannot outlast it.
    if (device->getAudioInput() != nullptr) {
        device->connectInport(0, nullptr);
    }
    disconnect(device->getNoteMute(), 0);
    disconnect(device->getDryNoteDelay(), 0);
    releasePart(device, this);
    devices.remove(device, index);
    connectDevices();
}

void DeviceChainNode::doClearChildNodes(uint32_t kind)
{
    if (kind != DEVICE_KIND) {
        BASE_ILLEGAL_STATE("Unknown child type");
        return;
    }
    // The claims are given up while the list still names the devices; the chain is then rewired
    // once for all of them.
    for (EngineObjectNode* device : devices) {
        releasePart(device, this);
    }
    devices.clear();
    connectDevices();
}

// Clears the chain's pointer to a part that is being deleted elsewhere, so that neither a later
// block nor the destructor uses it. connectDevices() and process() accept a missing meter or
// preview player.
void DeviceChainNode::forgetPart(EngineObjectNode* part)
{
    if (part == inputMeter) {
        inputMeter = nullptr;
    } else if (part == previewPlayer) {
        previewPlayer = nullptr;
        if (noteMerge != nullptr) {
            // The merge is connected to an outport of the player, so that connection must go
            // together with it.
            disconnect(*noteMerge, 0);
        }
    } else if (part == preFxSource) {
        preFxSource = nullptr;
    } else if (std::find(devices.begin(), devices.end(), part) != devices.end()) {
        // A device whose deletion came before its removal from the list.
        removeChildNode(DEVICE_KIND, part, devices.size());
    }
}

// Sends a message to the chain's model object and takes over the arguments: they are deleted here
// when there is no manager or no object to send them to.
void DeviceChainNode::report(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // The manager at work on this thread comes first; otherwise the one from construction is used.
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        manager = builtUnder;
    }
    if (manager != nullptr && getEngineObject() != nullptr) {
        manager->sendMessageToComponent(getEngineObject(), messageId, arguments);
        return;
    }
    delete arguments;
}

void DeviceChainNode::runInstrumentSwitcher(const engine::Context* context, bool& audioPresent)
{
    // The switcher reads the resolved outport and not runningAudio itself. Below, runningAudio is
    // forwarded to the switcher's output, so reading through it would make the switcher its own
    // input.
    connectChanged(*instrumentSwitcher, 0, runningAudio.getFinalOutport());
    instrumentSwitcher->processFunc.call(context);
    engine::Outport* out = instrumentSwitcher->getOutport(0);
    // Later devices have to know whether the signal that was switched in carries sound, since it
    // can differ from what arrived.
    audioPresent = carriesAudio(out);
    if (!leadsTo(out, &runningAudio)) {
        runningAudio.setForward(out);
    }
}

void DeviceChainNode::reportLoudestNoteOn()
{
    // The merge's output holds the chain's input notes and the preview notes, before the input
    // delay and before any device changes them.
    const engine::EventBufferBase* events =
        static_cast<engine::EventOutport*>(noteMerge->getOutport(0))->resolveEvents();
    if (events == nullptr) {
        return;
    }
    float loudest = 0.0f;
    for (uint32_t i = 0; i < events->count; ++i) {
        const engine::NoteEvent& event = events->event<engine::NoteEvent>(i);
        if (event.type == engine::NoteEvent::noteOn && event.velocity > loudest) {
            loudest = event.velocity;
        }
    }
    // At most one message per block: note-ons of 0.4, 0.9 and 0.7 report 0.9. A block without
    // note-ons reports nothing.
    if (loudest > 0.0f) {
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addFloat(loudest);
        report(EVENT_PLAYED_REPORT, arguments);
    }
}

// Runs one block and needs build() to have run, as the merge and the mute are used without a
// check. Preview and input notes are merged, audio and notes pass the input delays, then each
// active device runs in list order. After each device the running outports are moved to its
// outputs, so the next one reads them: with two devices, the second one's input leads to the first
// one's output. What remains at the end goes through noteMute.
void DeviceChainNode::process(const engine::Context* context)
{
    if (previewPlayer != nullptr) {
        previewPlayer->processFunc.call(context);
    }
    noteMerge->processFunc.call(context);

    connectChanged(inputAudioDelay, 0, audioInputOrSilence());
    connectChanged(inputNoteDelay, 0, noteMerge->getOutport(0));
    // The function is updated only when the activity changes, not in every block.
    if (inputAudioDelay.enabled != audioActivity) {
        inputAudioDelay.enabled = audioActivity;
        inputAudioDelay.updateProcessFunc();
    }
    inputNoteDelay.setEnabled(noteActivity);
    inputAudioDelay.processFunc.call(context);
    inputNoteDelay.processFunc.call(context);

    // With a delay, audio still comes out after the input has stopped, so the delay counts as
    // audio for as long as it has something to run. Without one, the input flag alone decides.
    bool audioPresent = inputAudioDelay.delay != 0 ? !inputAudioDelay.processFunc.isEmpty() : audioActivity;
    runningAudio.setForward(inputAudioDelay.getOutport(0));
    runningNotes.setForward(inputNoteDelay.getOutport(0));
    bool notesPresent = eventCountOf(&runningNotes) != 0;
    // The pre-effects tap starts as the chain's undelayed input. It is replaced further down when
    // the switcher runs behind the first instrument.
    preFx.setForward(audioInputOrSilence());

    if (inputMeter != nullptr) {
        inputMeter->processFunc.call(context);
    }

    // At position -1 the switcher runs ahead of all devices; otherwise it runs directly after the
    // device at that position.
    if (positionOfFirstInstrument == -1 && instrumentSwitcher != nullptr) {
        runInstrumentSwitcher(context, audioPresent);
    }

    bool deviceRan = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        DeviceNode* device = devices.get(i);
        if (!device->effectiveActive) {
            continue;
        }
        if (releasePending) {
            // The request is passed on before the device runs, so its note mute can act on it in
            // this same block.
            device->getNoteMute().releasePending = true;
        }
        // Telling the contents and choosing the outputs again is done only when sound or notes
        // begin or cease to arrive, for instance when the device before this one falls silent.
        if (device->audioArriving != audioPresent || device->notesArriving != notesPresent) {
            device->audioArriving = audioPresent;
            device->notesArriving = notesPresent;
            if (ComponentNode* contents = device->getContentsNode()) {
                contents->setInputActive(0, audioPresent);
                contents->setInputActive(1, notesPresent);
            }
            device->connectOutputs();
            device->updateProcessFunc();
        }
        // A device with nothing to run is skipped, but its outputs are still examined below,
        // because they can forward the input to the next device.
        if (!device->processFunc.isEmpty()) {
            deviceRan = true;
            device->processFunc.call(context);
            if (device->takePlanChange()) {
                ++wiringCount;
            }
        }
        if (device->passesNotes()) {
            engine::Outport* notes = device->getNoteSwitch().getOutport(0);
            // From here on the flag describes what this device lets through, and the next device
            // sees it as arriving notes.
            notesPresent = eventCountOf(notes) != 0;
            if (!leadsTo(notes, &runningNotes)) {
                runningNotes.setForward(notes);
            }
        }
        if (device->hasAudioOutput()) {
            engine::Outport* audio = device->getAudioSwitcher().getOutport(0);
            audioPresent = carriesAudio(audio);
            // If the output already leads back to runningAudio, the device passes its input on and
            // the forward can stay where it is.
            if (!leadsTo(audio, &runningAudio)) {
                runningAudio.setForward(audio);
            }
        }
        if (int32_t(i) == positionOfFirstInstrument && instrumentSwitcher != nullptr) {
            runInstrumentSwitcher(context, audioPresent);
            preFx.setForward(instrumentSwitcher->getOutport(0));
        }
        // The meter reads through the running outports, so it must run after they have moved;
        // earlier it would show the device's input.
        device->getOutputMeter().processFunc.call(context);
    }
    releasePending = false;

    // noteMute sees all notes that leave the chain. Its tracker is what chooseProcessFunc()
    // consults to keep the chain running until they have ended.
    connectChanged(*noteMute, 0, runningNotes.getFinalOutport());
    noteMute->processFunc.call(context);

    if (observeInputEvents) {
        reportLoudestNoteOn();
    }
    // A device that ran is itself a reason to continue, so the choice is repeated only when none
    // did. This is how the chain comes to rest after the last tail or held note.
    if (!deviceRan) {
        updateProcessFunc();
    }
}

} // namespace tmo::core
