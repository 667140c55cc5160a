/*
 * Runs one nested chain: an embedded device chain, with an optional summation point before it and
 * either a mixer or an alignment delay after it. The two outports copy nothing; relinkOutputs
 * points them at the part that produces the sound or, when the node is idle, straight at its
 * inputs. Notes come in through receiveNote, activity through setInputActivity and settings
 * through processMessage, and process then runs the parts in signal order. Once no part has work
 * the node marks itself suspended, and new input activity or a child that gains a process function
 * wakes it. Most changes of state therefore have to be followed by relinking and by choosing the
 * process function again.
 */
#include "tmo/device/NestedDeviceChainNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/processor/NoteProcessors.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

namespace {

constexpr engine::PortType STEREO = 1;
constexpr engine::PortType NOTES = 12;
constexpr uint32_t AUXILIARY_FRAMES = 1024;

const engine::PortLayout& outputDelayLayout()
{
    // Made once and shared by the output delays of all chain nodes, which are given its address;
    // being static, it outlives the nodes that are deleted before the program ends.
    static const engine::PortLayout layout{nullptr, engine::PortTypeList{STEREO}, engine::PortTypeList{STEREO}};
    return layout;
}

engine::Outport* silentAudio()
{
    return engine::AudioOutport::getZeroOutport(2);
}

engine::Outport* emptyNotes()
{
    return engine::EventOutport::getEmptyNoteOutport();
}

// Whether a buffer holds a sample that is not exactly zero.
bool holdsNonZero(const engine::AudioBuffer* buffer, uint32_t frames)
{
    if (buffer == nullptr) {
        return false;
    }
    // A compressed buffer is judged by one frame that stands for the whole block: with a stride of
    // 2 and 512 frames, 2 samples are read instead of 1024.
    const uint32_t count = (buffer->isCompressed() ? 1 : frames) * buffer->frameStride();
    for (uint32_t i = 0; i < count; ++i) {
        if (buffer->samples()[i] != 0.0f) {
            return true;
        }
    }
    return false;
}

} // namespace

NestedDeviceChainNode::NestedDeviceChainNode(EngineObject* nestedChain, const Setup& initial, DeviceChainNode* chain)
    : ComponentNode(nestedChain), setup(initial), embedded(chain), outputDelay(&outputDelayLayout(), nullptr),
      outerAudio(silentAudio()), outerNotes(emptyNotes()), channelActive(initial.channelActive),
      filterChannel(initial.filterChannel), overrideChannel(initial.overrideChannel)
{
    // The embedded chain must not be null, as it is used without a test throughout. The outports
    // get a target here, so they can be read before anything is connected.
    embedded->partHolder = this;
    audioOut.setForward(outerAudio);
    notesOut.setForward(outerNotes);
    suspended = !channelActive;
}

NestedDeviceChainNode::~NestedDeviceChainNode()
{
    deleteHeldPart(mixer);
    deleteHeldPart(summationPoint);
    // The embedded chain goes last: forgetPart relinks the outputs when it drops one of the other
    // two parts, and relinking reads the embedded chain.
    deleteHeldPart(embedded);
}

void NestedDeviceChainNode::build()
{
    updateChannelCount();
    forEffect = setup.isForEffect;
    forDrums = setup.isForDrums;
    dependent = setup.hasDependencies;
    playNote = setup.playNote;
    embedded->setParent(this);
    embedded->setCompensationDelay(clampEngineDelay(setup.compensationLatency));
    outputDelay.setDelayTime(clampEngineDelay(setup.outputAlignmentDelay));
    outputDelay.setParent(this);
    mixer = replaceHeldPart(this, setup.mixer, mixer);
    summationPoint = replaceHeldPart(this, setup.summationPoint, summationPoint);
    for (EngineObjectNode* part : {static_cast<EngineObjectNode*>(mixer), static_cast<EngineObjectNode*>(summationPoint)}) {
        if (part != nullptr) {
            part->setParent(this);
        }
    }
    // Has to come before relinkInputs, which prefers the dedicated port to the outer one if it
    // exists.
    if (setup.hasDedicatedNoteInput) {
        makeDedicatedNoteInput();
    }
    auxiliaryAudioInput = std::make_unique<engine::AudioOutport>(AUXILIARY_FRAMES, 2);
    relinkOutputs();
    relinkInputs();
}

void NestedDeviceChainNode::makeDedicatedNoteInput()
{
    dedicatedNoteInput = std::make_unique<engine::EventOutport>(NOTES, 64);
}

engine::EventBufferBase* NestedDeviceChainNode::noteInputBuffer() const noexcept
{
    return dedicatedNoteInput != nullptr ? dedicatedNoteInput->getBuffer() : nullptr;
}

bool NestedDeviceChainNode::receiveNote(const engine::NoteEvent& event)
{
    // The filter looks at the channel the note came in on, before any override. With filter 3 and
    // override 5, a note on channel 3 passes and goes on as channel 5.
    if (dedicatedNoteInput == nullptr || !passesFilter(event.channel)) {
        return false;
    }
    engine::NoteEvent copy = event;
    if (overrideChannel != -1) {
        copy.channel = overrideChannel;
        if (copy.type == engine::NoteEvent::midiMessage) {
            // A raw MIDI message also carries its channel in the low four bits of the status byte,
            // so both places must agree: status 0x93 with override 5 becomes 0x95.
            copy.noteId = int32_t((uint32_t(copy.noteId) & ~0xFu) | (uint32_t(overrideChannel) & 0xFu));
        }
    }
    return dedicatedNoteInput->getBuffer()->append(copy);
}

engine::Outport* NestedDeviceChainNode::getOutport(engine::uint port)
{
    return port == 0 ? static_cast<engine::Outport*>(&audioOut) : port == 1 ? &notesOut : nullptr;
}

void NestedDeviceChainNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 1) {
        outerNotes = outport != nullptr ? const_cast<engine::Outport*>(outport) : emptyNotes();
        relinkInputs();
    } else if (port == 0) {
        outerAudio = outport != nullptr ? const_cast<engine::Outport*>(outport) : silentAudio();
        // An effect chain is left out because relinkInputs feeds it from the summation point
        // instead.
        if (!forEffect) {
            embedded->connectInport(DeviceChainNode::AUDIO_INPORT, outerAudio);
        }
    } else {
        return;
    }
    // While the node is idle its outports forward the outer ports themselves, so without this they
    // would still point at the port just replaced.
    relinkOutputs();
}

uint32_t NestedDeviceChainNode::getInputPortType(uint32_t index) const
{
    return index == 0 ? STEREO : index == 1 ? NOTES : DEFAULT_PORT_TYPE;
}

uint32_t NestedDeviceChainNode::getOutputPortType(uint32_t index) const
{
    return getInputPortType(index);
}

void NestedDeviceChainNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Past this test there is an argument 0, which the cases below read without a check.
    if (arguments == nullptr || arguments->count == 0) {
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
    switch (messageId) {
    case IS_FOR_DRUMS_MESSAGE:
        forDrums = arguments->getBool(0);
        break;
    case IS_FOR_EFFECT_MESSAGE:
        forEffect = arguments->getBool(0);
        relinkInputs();
        break;
    case HAS_DEDICATED_NOTE_INPUT_MESSAGE:
        // Made on the audio thread only when the model turns the input on
        // after the build, which containers do not do.
        if (arguments->getBool(0) && dedicatedNoteInput == nullptr) {
            makeDedicatedNoteInput();
        }
        relinkInputs();
        break;
    case PLAY_NOTE_MESSAGE:
        playNote = arguments->getInt(0);
        break;
    case ACTIVE_MESSAGE:
        channelActive = arguments->getBool(0);
        suspended = !channelActive;
        updateProcessFunc();
        if (!channelActive) {
            // Empties the chain when it is switched off, so that old sound does not come back when
            // it is switched on again.
            clearAllBuffers();
        }
        relinkOutputs();
        break;
    case COMPENSATION_LATENCY_MESSAGE: {
        // Argument 0 is the latency; the delay lines handed over with the message are looked for
        // from argument 1 on.
        HandedDelays handed(*this, arguments, 1);
        embedded->setCompensationDelay(clampEngineDelay(arguments->getInt(0)), handed);
        break;
    }
    case OUTPUT_ALIGNMENT_DELAY_MESSAGE:
        applyDelayLine(*this, outputDelay, clampEngineDelay(arguments->getInt(0)), arguments, 1);
        break;
    case FILTER_NOTE_CHANNEL_MESSAGE:
        // Only a real change sets the flag, so a repeated message does not cut sounding notes. The
        // releases are written in the next process call, where the block length is known.
        if (arguments->getInt(0) != filterChannel) {
            filterChannel = arguments->getInt(0);
            filterChanged = true;
        }
        break;
    case OVERRIDE_NOTE_CHANNEL_MESSAGE:
        if (arguments->getInt(0) != overrideChannel) {
            overrideChannel = arguments->getInt(0);
            overrideChanged = true;
        }
        break;
    case HAS_DEPENDENCIES_MESSAGE:
        dependent = arguments->getBool(0);
        break;
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

void NestedDeviceChainNode::processFuncChanged(const engine::ProcessableAndProcessFunc&)
{
    relinkOutputs();
}

void NestedDeviceChainNode::invalidateProcessFunc(engine::Processable* changedChild)
{
    relinkOutputs();
    updateProcessFunc();
    // A child that has gained a process function wakes a suspended node, but not while the channel
    // is switched off.
    if (changedChild != nullptr && !changedChild->processFunc.isEmpty() && suspended && channelActive) {
        suspended = false;
        updateProcessFunc();
    }
}

engine::ProcessableAndProcessFunc NestedDeviceChainNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NestedDeviceChainNode::process);
}

void NestedDeviceChainNode::activate()
{
    active = true;
    if (mixer != nullptr) {
        mixer->activate();
    }
    if (summationPoint != nullptr) {
        summationPoint->activate();
    }
    embedded->activate();
    outputDelay.activate();
}

void NestedDeviceChainNode::deactivate()
{
    if (outputDelay.active) {
        outputDelay.deactivate();
    }
    if (mixer != nullptr && mixer->active) {
        mixer->deactivate();
    }
    if (summationPoint != nullptr && summationPoint->active) {
        summationPoint->deactivate();
    }
    embedded->deactivate();
    // Comes after the parts are deactivated, because the choice of target depends on which of them
    // still have a process function.
    relinkOutputs();
    active = false;
}

void NestedDeviceChainNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    embedded->refreshSettingsNode();
    if (mixer != nullptr) {
        mixer->refreshSettingsNode();
    }
    if (summationPoint != nullptr) {
        summationPoint->refreshSettingsNode();
    }
}

void NestedDeviceChainNode::clearAllBuffers()
{
    embedded->clearAllBuffers();
    if (mixer != nullptr) {
        // The mixer is reset by a restart; this order leaves it active.
        mixer->deactivate();
        mixer->activate();
    }
}

void NestedDeviceChainNode::forgetPart(EngineObjectNode* part)
{
    if (part == mixer) {
        mixer = nullptr;
    } else if (part == summationPoint) {
        summationPoint = nullptr;
    } else if (part == embedded) {
        // The chain's own object went first; the node keeps running nothing.
        return;
    }
    // The pointer must already be null here, since relinkOutputs calls into the mixer and the
    // summation point when they are set.
    relinkOutputs();
}

bool NestedDeviceChainNode::holdsNotes() const noexcept
{
    const engine::NoteMuteProcessor* mute = embedded->getNoteMute();
    return mute != nullptr && mute->tracker.holdsNotes();
}

// A mixer or summation point that still works keeps the node busy even with the channel switched
// off, whereas the embedded chain counts only while the channel is on.
bool NestedDeviceChainNode::idle() const noexcept
{
    const bool mixerIdle = mixer == nullptr || mixer->processFunc.isEmpty();
    const bool sumIdle = summationPoint == nullptr || summationPoint->processFunc.isEmpty();
    return mixerIdle && sumIdle && (!channelActive || embedded->processFunc.isEmpty());
}

void NestedDeviceChainNode::relinkOutputs()
{
    engine::Outport* chainNotes = embedded->getOutport(1);
    if (mixer != nullptr && !mixer->processFunc.isEmpty()) {
        audioOut.setForward(mixer->getOutport(0));
        notesOut.setForward(chainNotes);
    } else if ((summationPoint != nullptr && !summationPoint->processFunc.isEmpty()) ||
               (channelActive && !embedded->processFunc.isEmpty())) {
        audioOut.setForward(mixer != nullptr ? mixer->getOutport(0) : outputDelay.getOutport(0));
        notesOut.setForward(chainNotes);
    } else {
        // Idle: the chain passes its inputs through.
        audioOut.setForward(outerAudio);
        notesOut.setForward(outerNotes);
    }
}

void NestedDeviceChainNode::relinkInputs()
{
    if (forEffect && summationPoint != nullptr) {
        summationPoint->updateProcessFunc();
        // A destination offers no ports: its owner reads its output directly.
        embedded->connectInport(DeviceChainNode::AUDIO_INPORT, summationPoint->getAudioOutport());
    }
    // The dedicated port wins over the outer notes whenever it exists, since receiveNote writes
    // its filtered notes there.
    embedded->connectInport(DeviceChainNode::NOTE_INPORT,
                            dedicatedNoteInput != nullptr ? dedicatedNoteInput.get() : outerNotes);
    // Only one of the two follows the chain: with a mixer present, the output delay is neither fed
    // here nor run by process.
    if (mixer != nullptr) {
        mixer->connectInport(0, embedded->getOutport(0));
        mixer->updateProcessFunc();
    } else {
        outputDelay.connectInport(0, embedded->getOutport(0));
        outputDelay.updateProcessFunc();
    }
    embedded->updateProcessFunc();
}

void NestedDeviceChainNode::passActivityToChain(bool audio, bool notes)
{
    // Called for every working block, so the process function is chosen again only when one of the
    // flags differs.
    if (embedded->isAudioPresent() != audio || embedded->areNotesPresent() != notes) {
        embedded->setAudioPresent(audio);
        embedded->setNotesPresent(notes);
        embedded->updateProcessFunc();
    }
}

void NestedDeviceChainNode::setInputActivity(bool audio, bool notes)
{
    // While the channel is off the new flags are not even stored.
    if (!channelActive || (audio == audioInputActive && notes == notesInputActive)) {
        return;
    }
    audioInputActive = audio;
    notesInputActive = notes;
    passActivityToChain(audio, notes);
    relinkOutputs();
    // Activity wakes the node, but its end does not suspend it here. That is left to process,
    // which waits until the parts have run out of work.
    if ((audio || notes) && suspended) {
        suspended = false;
        updateProcessFunc();
    }
}

void NestedDeviceChainNode::writeChannelReleases(const engine::Context* context)
{
    // Switching the filter to -1 releases nothing. A filter of 3 releases the other 15 channels,
    // and a changed override releases all 16, because later note-offs would arrive under the new
    // channel and miss the old notes.
    if (!overrideChanged && !(filterChanged && filterChannel != -1)) {
        filterChanged = false;
        return;
    }
    const bool everyChannel = overrideChanged;
    // The flags are cleared before the early returns below, so each change is handled once.
    overrideChanged = false;
    filterChanged = false;
    engine::EventBufferBase* input = noteInputBuffer();
    if (input == nullptr) {
        // Nowhere to write note-offs: the chain's devices end their notes.
        embedded->raiseReleasePending();
        return;
    }
    const engine::NoteMuteProcessor* mute = embedded->getNoteMute();
    if (mute == nullptr) {
        return;
    }
    const engine::NoteTracker& sounding = mute->tracker;
    // The last frame of the block, such as 511 of 512, so that the releases do not fall before
    // notes already written for this block.
    const engine::time_fx1616 last = engine::frameToTime(int32_t(context->chunkLength) - 1);
    for (int32_t c = 0; c < 16; ++c) {
        if (!everyChannel && c == filterChannel) {
            continue;
        }
        for (int32_t k = 0; k < 128; ++k) {
            // Keys that are up but still sound because of the pedal need a note-off as well.
            if (sounding.isHeld(c, k) || sounding.isSustained(c, k)) {
                engine::NoteEvent off{};
                off.time = last;
                off.type = engine::NoteEvent::noteOff;
                off.channel = c;
                off.key = k;
                input->append(off);
            }
        }
        if (sounding.isPedalDown(c)) {
            engine::NoteEvent pedalUp{};
            pedalUp.time = last;
            pedalUp.type = engine::NoteEvent::midiMessage;
            pedalUp.channel = c;
            // For channel 2 this is 0x40B2: a control change on that channel for controller 0x40,
            // the sustain pedal, with value 0, which lifts it.
            pedalUp.noteId = int32_t(0x40B0u | uint32_t(c));
            input->append(pedalUp);
        }
    }
    // Makes process report notes to the chain in this block even if the input itself brought none;
    // otherwise the releases could go unnoticed.
    notesInputActive = true;
}

void NestedDeviceChainNode::process(const engine::Context* context)
{
    if (idle()) {
        // The outports are turned to the inputs before the node suspends, so the signal passes
        // through while it rests.
        relinkOutputs();
        if (!suspended) {
            suspended = true;
            updateProcessFunc();
        }
        return;
    }
    // Must run before the embedded chain, so that the releases are heard in this same block.
    writeChannelReleases(context);
    bool audioActive = audioInputActive;
    if (summationPoint != nullptr && !summationPoint->processFunc.isEmpty()) {
        summationPoint->processFunc.call(context);
        const engine::AudioOutport* sum = summationPoint->getAudioOutport();
        // A summation point that runs but delivers only exact zeros does not count as audio, so it
        // does not keep the chain awake by itself.
        audioActive = audioActive || holdsNonZero(sum != nullptr ? sum->resolveAudio() : nullptr, context->chunkLength);
    }
    passActivityToChain(audioActive, notesInputActive);
    embedded->processFunc.call(context);
    // Read after the chain has run, because its process function may have changed since the block
    // began.
    const bool chainWorks = !embedded->processFunc.isEmpty();
    if (mixer != nullptr) {
        // The mixer still runs when the chain has stopped and is only told that its input is
        // inactive. It stays in use until its own process function is empty, which idle() waits
        // for.
        mixer->setInputActive(0, chainWorks);
        mixer->processFunc.call(context);
    } else {
        // The delay's process function is chosen again only when the chain starts or stops, not in
        // every block.
        if (outputDelay.enabled != chainWorks) {
            outputDelay.enabled = chainWorks;
            outputDelay.updateProcessFunc();
        }
        outputDelay.processFunc.call(context);
    }
}

} // namespace tmo::core
