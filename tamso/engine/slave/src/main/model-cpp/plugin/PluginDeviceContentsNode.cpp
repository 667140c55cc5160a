/*
 * Runs a hosted plug-in for each audio block: notes, parameter changes, input audio and transport
 * go into a PluginAudioContext, the plug-in is called, and its audio and events come back and pass
 * through an output fx slot. Messages hand over or take away that context and change settings, and
 * answers go back through report. Without a usable context, or after a failed call, the block is
 * silent and the node suspends until something re-enables it. Restarting, sleeping on silence and
 * failure handling share the processing, pluginGone and restartPending flags and the fade gain, so
 * a change to one path has to be checked against the others.
 */
#include "tmo/plugin/PluginDeviceContentsNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/System.h"
#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "tmo/plugin/PluginMultioutDeviceChainContainer.h"
#include "tmo/plugin/PluginRootGenericModule.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/device/NestedDeviceChainSlotNode.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"
#include "tmo/routing/EngineDeviceMidiNoteDestination.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/routing/PluginAudioSidechainRoutingComponent.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/plugin/PluginMultioutChains.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/device/RootGenericModuleNode.h"

namespace tmo::core {

using plugin::PluginAudioContext;
using plugin::PluginEventRecord;
using plugin::PluginEventType;
using plugin::PluginParameterChangeRecord;
using plugin::PluginTransportInfo;

namespace {

constexpr uint32_t NOTE_PORT = 12;
// Sizes both note outports and the reserve of pendingNotes, whose capacity later serves as its
// hard limit.
constexpr uint16_t NOTE_CAPACITY = 64;
// Turns 32.32 fixed-point beats into a double: 6442450944 times this is 1.5 beats.
constexpr double TWO_TO_MINUS_32 = 1.0 / 4294967296.0;

uint64_t monotonicMillis()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

// Atomic, so the clock can be swapped while a block is reading it.
std::atomic<PluginDeviceContentsNode::Clock> clockSource{&monotonicMillis};

// Gives the float buffer behind an outport. A missing outport, a missing buffer and samples that
// are not 4 bytes wide all come back as null, which feedInput turns into silence.
const engine::AudioBuffer* audioOf(const engine::Outport* outport) noexcept
{
    if (outport == nullptr) {
        return nullptr;
    }
    const auto* buffer = static_cast<const engine::AudioBuffer*>(outport->resolveBuffer());
    return buffer != nullptr && buffer->sampleSize == 4 ? buffer : nullptr;
}

// The cast checks nothing about the element type, so a caller has to compare elementSize before
// reading events, as copyNotesIn does.
const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::EventBufferBase*>(outport->resolveBuffer()) : nullptr;
}

// Channel `c` of frame `f` of a float buffer; a compressed buffer stands for
// its one stored frame in every frame.
float sampleAt(const engine::AudioBuffer& buffer, uint32_t f, uint32_t c) noexcept
{
    return buffer.isCompressed() ? buffer.samples()[c] : buffer.samples()[f * buffer.channels + c];
}

} // namespace

// Null puts the monotonic clock back, so the stored pointer can be called without a check in
// now().
void PluginDeviceContentsNode::setClock(Clock clock) noexcept
{
    clockSource.store(clock != nullptr ? clock : &monotonicMillis);
}

uint64_t PluginDeviceContentsNode::now() noexcept
{
    return clockSource.load()();
}

// Copies the settings out of the contents once; later changes arrive through processMessage. With
// null contents the members keep their defaults, and the node still works as an empty shell.
PluginDeviceContentsNode::PluginDeviceContentsNode(PluginDeviceContents* contents)
    : ComponentNodeWithChildren(contents), contents(contents), pluginNotes(NOTE_PORT, NOTE_CAPACITY),
      noteInputCopy(NOTE_PORT, NOTE_CAPACITY)
{
    // Reserved up front because notes are pushed during the block: the pushes compare size with
    // capacity and drop the note rather than allocate.
    pendingNotes.reserve(NOTE_CAPACITY);
    pendingLists.reserve(10);
    parameterNodes.reserve(PARAMETER_RESERVE);
    if (contents != nullptr) {
        voiceStackSize = contents->getVoiceStackSize();
        alignmentDelay = contents->getTransportTimeAlignmentDelay();
        supportsMpe = contents->getSupportsMpe();
        forceMpe = contents->getForceMpe();
        bendRange = contents->getMpePitchBendRange();
        noteExpressions = contents->getSupportsVst3NoteExpressions();
        autoSuspend = contents->autoSuspendOrdinal();
    }
    // Outside the null check, so the converter also gets the modes and bend range when there are
    // no contents.
    noteToMidi.setModes(noteExpressions, forceMpe);
    noteToMidi.pitchBendRange = bendRange;
}

PluginDeviceContentsNode::~PluginDeviceContentsNode()
{
    deleteHeldPart(fxSlot);
    deleteHeldPart(outputChains);
    deleteHeldPart(sidechainRouting);
    deleteHeldPart(rootModule);
    deleteHeldPart(noteDestination);
    // Lists still queued here were never handed back: the model side made
    // them and nothing else frees them.
    for (PluginNotAutomatableList* list : pendingLists) {
        delete list;
    }
}

// Creates the held parts and wires them. After the branches fxSlot is non-null, either the
// contents' own slot or an empty stand-alone one, and the wiring at the end relies on that.
void PluginDeviceContentsNode::build()
{
    ComponentNodeWithChildren::build();
    NodeManager* current = currentNodeManager.load();
    // A manager set before build is kept; otherwise reports go to the one this node is being built
    // under.
    if (reportTo == nullptr) {
        reportTo = current;
    }
    // Gives fadeRate and the ramp length values before the first block; processf then sets the
    // context's real rate.
    setSampleRate(48000.0);
    if (contents == nullptr) {
        if (fxSlot == nullptr) {
            fxSlot = new NestedDeviceChainSlotNode(nullptr, false);
            fxSlot->partHolder = this;
            fxSlot->build();
        }
    } else {
        holdNodeOf(this, fxSlot, contents->getOutputFxChain());
        // Contents without an output fx chain still need a slot, since this node's outports are
        // the slot's outports.
        if (fxSlot == nullptr) {
            fxSlot = new NestedDeviceChainSlotNode(nullptr, false);
            fxSlot->partHolder = this;
            fxSlot->build();
        }
        holdNodeOf(this, sidechainRouting, contents->getAudioSidechainRoutingComponent());
        holdNodeOf(this, outputChains, contents->getOutputChains());
        holdNodeOf(this, rootModule, contents->getPluginRootGenericModule());
        if (auto* root = dynamic_cast<PluginRootGenericModuleNode*>(rootModule)) {
            root->deviceType = contents->deviceTypeOrdinal();
        }
        for (uint64_t i = 0; i < contents->getParametersCount(); ++i) {
            if (EngineObject* atom = contents->getParametersAt(i)) {
                if (auto* node = atom->createNode<EngineObjectNode>()) {
                    // The atom's index is only a wish: if atom 1 has no node, atom 2 arrives with
                    // index 2 while the list holds one entry, and doAddChildNode puts it at
                    // position 1.
                    addChildNode(PARAMETER_CHILDREN, node, static_cast<std::size_t>(i));
                }
            }
        }
    }
    // The plug-in's audio reaches the outside only through this connection: writeOutput fills
    // mainOut and the slot reads it.
    fxSlot->connectInport(0, &mainOut);
    fxSlot->connectInport(1, noteSource != nullptr ? noteSource : engine::EventOutport::getEmptyNoteOutport());
    fxSlot->setParent(this);
    // The root module listens to the copy rather than to noteSource, so it sees stacked notes with
    // their new ids and the queued end-of-voice events.
    if (rootModule != nullptr) {
        rootModule->connectInport(1, &noteInputCopy);
    }
}

void PluginDeviceContentsNode::refreshSettingsNode()
{
    ComponentNodeWithChildren::refreshSettingsNode();
    if (fxSlot != nullptr) {
        fxSlot->refreshSettingsNode();
    }
    if (outputChains != nullptr) {
        outputChains->refreshSettingsNode();
    }
    if (rootModule != nullptr) {
        rootModule->refreshSettingsNode();
        rootModule->connectInport(1, &noteInputCopy);
    }
    if (contents != nullptr) {
        // The note destination is first held here, not in build; NOTE_DESTINATION_MESSAGE can
        // replace it later.
        holdNodeOf(this, noteDestination, contents->getMidiNoteDestination());
        trackNode = contents->nearestTrackNode();
    }
}

// Called at the start of every block, so an unchanged rate returns at once. A fade already under
// way keeps the step it started with.
void PluginDeviceContentsNode::setSampleRate(double rate) noexcept
{
    if (rate <= 0 || rate == sampleRate) {
        return;
    }
    sampleRate = rate;
    // At 48 kHz the fade moves 1/960 per frame: 20 ms from one end to the other.
    fadeRate = std::nextafter(50.0f, 0.0f) / static_cast<float>(std::llround(rate));
    // 20 ms in frames, 960 at 48 kHz.
    midiToNote.rampFrames = static_cast<int32_t>(rate * 0.02);
}

// Clears whichever member points at the part. The null checks around the held parts then skip it,
// and the destructor does not delete it a second time.
void PluginDeviceContentsNode::forgetPart(EngineObjectNode* part)
{
    if (part == fxSlot) {
        fxSlot = nullptr;
    } else if (part == outputChains) {
        outputChains = nullptr;
    } else if (part == sidechainRouting) {
        sidechainRouting = nullptr;
    } else if (part == rootModule) {
        rootModule = nullptr;
    } else if (part == noteDestination) {
        noteDestination = nullptr;
    }
}

// Ports 0 to 3 are the fx slot's own, so listeners hear the signal after the output fx. Higher
// ports, or a node without a slot, give null.
engine::Outport* PluginDeviceContentsNode::getOutport(engine::uint port)
{
    if (port > 3 || fxSlot == nullptr) {
        return nullptr;
    }
    return fxSlot->getOutport(port);
}

// Port 0 is audio and port 1 is notes; other ports are ignored. The source is remembered even when
// there is no part to pass it to yet, so build or takeLink can connect it afterwards.
void PluginDeviceContentsNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        mainSource = outport;
        if (rootModule != nullptr) {
            rootModule->connectInport(0, outport);
        }
    } else if (port == 1) {
        noteSource = outport;
        if (fxSlot != nullptr) {
            // With note output the plug-in's notes go on; otherwise the device's own.
            fxSlot->connectInport(1, hasNoteOutput ? &pluginNotes
                                                   : (outport != nullptr ? outport
                                                                         : engine::EventOutport::getEmptyNoteOutport()));
        }
    }
}

engine::ProcessableAndProcessFunc PluginDeviceContentsNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &PluginDeviceContentsNode::processf);
}

// Accepts parameter nodes only. The order of parameterNodes is the order in which processf runs
// them, and so the order in which their changes are queued.
void PluginDeviceContentsNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != PARAMETER_CHILDREN || child == nullptr) {
        return;
    }
    if (auto* parameter = dynamic_cast<PluginDeviceParameterAtomNode*>(child)) {
        parameter->setContentsNode(this);
        // Its function runs from this node's block; a wake re-enables the block.
        parameter->setParent(this);
    }
    // The index is capped at the list's size, so an index past the end appends.
    parameterNodes.insert(parameterNodes.begin() + std::ptrdiff_t(std::min(index, parameterNodes.size())), child);
}

// Finds the child by pointer, not by the index passed, because positions shift when atoms without
// nodes are skipped. The child is unlinked here, not deleted.
void PluginDeviceContentsNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t)
{
    if (kind != PARAMETER_CHILDREN) {
        return;
    }
    auto found = std::find(parameterNodes.begin(), parameterNodes.end(), child);
    if (found != parameterNodes.end()) {
        parameterNodes.erase(found);
        if (auto* parameter = dynamic_cast<PluginDeviceParameterAtomNode*>(child)) {
            parameter->setContentsNode(nullptr);
        }
    }
}

// Each parameter loses its pointer to this node before the list is emptied; afterwards there would
// be no way to reach them.
void PluginDeviceContentsNode::doClearChildNodes(uint32_t kind)
{
    if (kind == PARAMETER_CHILDREN) {
        for (EngineObjectNode* child : parameterNodes) {
            if (auto* parameter = dynamic_cast<PluginDeviceParameterAtomNode*>(child)) {
                parameter->setContentsNode(nullptr);
            }
        }
        parameterNodes.clear();
    }
}

// Wakes the node. The flag changes before updateProcessFunc so that the update sees the new state,
// and calling it on a node that is awake costs nothing.
void PluginDeviceContentsNode::reenable()
{
    if (suspended) {
        suspended = false;
        updateProcessFunc();
    }
}

// Counterpart of reenable. It does not tell the plug-in to stop; suspendWhenSilent does that
// itself before calling this.
void PluginDeviceContentsNode::suspend()
{
    if (!suspended) {
        suspended = true;
        updateProcessFunc();
    }
}

// Takes ownership of the arguments in every case: they go to the manager, or are deleted when
// there is no manager or no engine object to address. Callers must not touch them afterwards; null
// is allowed.
void PluginDeviceContentsNode::report(uint32_t id, engine::ArgumentsToObject* arguments)
{
    NodeManager* manager = reportTo;
    if (manager == nullptr) {
        if (auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance)) {
            manager = engine->getNodeManager();
        }
    }
    if (manager == nullptr || getEngineObject() == nullptr) {
        delete arguments;
        return;
    }
    manager->sendMessageToComponent(getEngineObject(), id, arguments);
}

// Installs a new proxy and context and clears the failure mark. Either may be null after a failed
// cast, in which case the next block falls back to silence.
void PluginDeviceContentsNode::takeLink(plugin::PluginHostProxy* newProxy, PluginAudioContext* newContext,
                                        bool noteOutput)
{
    proxy = newProxy;
    audioContext = newContext;
    hasNoteOutput = noteOutput;
    // Port 1 of the slot depends on hasNoteOutput, so it is connected again now that the flag may
    // have changed.
    if (fxSlot != nullptr) {
        connectInport(1, noteSource);
    }
    pluginGone = false;
    // A node left without a context has suspended itself in silenceBlock and would never use the
    // new one without this.
    reenable();
}

// Only drops the references. A plug-in that is still processing has to be stopped first, as
// UNLOAD_MESSAGE does.
void PluginDeviceContentsNode::releaseLink() noexcept
{
    audioContext = nullptr;
    proxy = nullptr;
}

// Finishes a restart request. The context is given up before the report goes out, and the gain is
// left at 0 so that the next link fades in from silence.
void PluginDeviceContentsNode::answerRestart()
{
    base::core::System::out()->println(base::core::String("Sending ready to restart processing"));
    audioContext = nullptr;
    // Cleared before reporting, so the same request is not answered twice when both stop and the
    // sleep path run in one block.
    restartPending = false;
    targetGain = 0.0f;
    gainStep = 0.0f;
    currentGain = 0.0f;
    report(READY_TO_RESTART_REPORT, nullptr);
}

// Applies one message. Cases check the argument count before reading, so a short message is mostly
// ignored instead of read past its end; unknown ids go to the base class.
void PluginDeviceContentsNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    switch (messageId) {
    case LINK_MESSAGE:
        if (count >= 2) {
            // An object of the wrong type becomes null here rather than a bad pointer. The third
            // argument is optional and means no note output when missing.
            takeLink(dynamic_cast<plugin::PluginHostProxy*>(arguments->getObject(0)),
                     dynamic_cast<PluginAudioContext*>(arguments->getObject(1)), count >= 3 && arguments->getBool(2));
            // A link given after an answered restart starts from silence: fade in.
            if (targetGain != 1.0f) {
                targetGain = 1.0f;
                gainStep = currentGain < 1.0f ? fadeRate : (currentGain > 1.0f ? -fadeRate : 0.0f);
            }
        }
        return;
    case MAIN_INPUT_MESSAGE:
    case SIDECHAIN_INPUT_MESSAGE:
        // These are channel indices in the context's input array; processf skips an input whose
        // left index is -1.
        if (count >= 2) {
            (messageId == MAIN_INPUT_MESSAGE ? mainLeft : sidechainLeft) = arguments->getInt(0);
            (messageId == MAIN_INPUT_MESSAGE ? mainRight : sidechainRight) = arguments->getInt(1);
        }
        return;
    case HOST_DIED_MESSAGE:
        // Only the death of the current host counts: a late message about a proxy already replaced
        // must not drop the new link. The last test keeps a null argument from matching a null
        // proxy.
        if (count >= 1 && arguments->getObject(0) == proxy.get() && proxy) {
            releaseLink();
            pluginGone = true;
            // Set directly instead of through stop(), as there is no host left to take a
            // stopProcessing call.
            processing = false;
        }
        return;
    case ALIGNMENT_DELAY_MESSAGE:
        if (count >= 1) {
            alignmentDelay = arguments->getInt(0);
        }
        return;
    case NOTE_DESTINATION_MESSAGE:
        if (count >= 1) {
            auto* node = static_cast<EngineObjectNode*>(arguments->getPointer(0));
            // Sending the destination already held changes nothing and must not clear its
            // partHolder.
            if (node != noteDestination) {
                // The replaced destination's node goes with its own object.
                if (noteDestination != nullptr) {
                    noteDestination->partHolder = nullptr;
                }
                noteDestination = node;
                if (node != nullptr) {
                    node->partHolder = this;
                    node->setParent(this);
                }
            }
        }
        return;
    case SUPPORTS_MPE_MESSAGE:
    case NOTE_EXPRESSIONS_MESSAGE:
    case FORCE_MPE_MESSAGE:
        if (count >= 1) {
            (messageId == SUPPORTS_MPE_MESSAGE ? supportsMpe
                                                : messageId == NOTE_EXPRESSIONS_MESSAGE ? noteExpressions : forceMpe) =
                arguments->getBool(0);
            // Both modes are passed again whichever flag changed; supportsMpe is stored but is not
            // part of this call.
            noteToMidi.setModes(noteExpressions, forceMpe);
        }
        return;
    case BEND_RANGE_MESSAGE:
        if (count >= 1) {
            bendRange = arguments->getInt(0);
            noteToMidi.pitchBendRange = bendRange;
            noteToMidi.initialised = false;
        }
        return;
    case VOICE_STACK_MESSAGE:
        if (count >= 1) {
            voiceStackSize = arguments->getInt(0);
        }
        return;
    case AUTO_SUSPEND_MESSAGE:
        if (count >= 1) {
            autoSuspend = arguments->getInt(0);
            // With 0 the node never goes to sleep in suspendWhenSilent, so one that is already
            // asleep has to be woken.
            if (autoSuspend == 0) {
                reenable();
            }
        }
        return;
    case RESTART_MESSAGE:
        // No block is running that could carry a fade to its end, so the context is dropped and
        // the answer goes out at once.
        if (!processing || suspended) {
            base::core::System::out()->println(base::core::String(
                "PluginDeviceContentsNode not processing so sending ready to restart processing message"));
            audioContext = nullptr;
            report(READY_TO_RESTART_REPORT, nullptr);
            return;
        }
        // Must be set before deactivate() below, because stop() looks at it to decide whether to
        // answer.
        restartPending = true;
        // Already silent, so no fade is needed: deactivate stops the plug-in and stop() sends the
        // answer.
        if (currentGain == 0.0f) {
            deactivate();
            return;
        }
        base::core::System::out()->println(base::core::String("Starting fade out because request restart processing"));
        // Only starts the fade. processf notices when the gain has reached 0 and calls stop(),
        // which answers the request some blocks later.
        if (targetGain != 0.0f) {
            targetGain = 0.0f;
            gainStep = currentGain > 0.0f ? -fadeRate : fadeRate;
        }
        return;
    case PROCESS_REQUEST_MESSAGE:
        // An active node is already being run. An inactive one is woken, the parent is told, and a
        // parent DeviceNode is marked with a run request.
        if (!active) {
            reenable();
            if (parent != nullptr) {
                // The base version is named because this class's override would only call reenable
                // a second time.
                EngineObjectNode::forwardToParent();
            }
            if (auto* device = dynamic_cast<DeviceNode*>(parent)) {
                device->runRequest = true;
            }
        }
        return;
    case UNLOAD_MESSAGE: {
        // Has to come before releaseLink: stop() needs the context in order to tell the plug-in to
        // stop.
        if (processing) {
            deactivate();
        }
        releaseLink();
        auto* answer = new engine::ArgumentsToObject();
        // Echoes the number from the request, or 0 if there was none, so the receiver can match
        // the answer.
        answer->addInt(count >= 1 ? arguments->getInt(0) : 0);
        report(UNLOADED_REPORT, answer);
        return;
    }
    case NOT_AUTOMATABLE_MESSAGE:
        // Ownership of the list passes to this node until writeNotAutomatable sends it back or the
        // destructor deletes it.
        if (count >= 1 && arguments->getPointer(0) != nullptr) {
            pendingLists.push_back(static_cast<PluginNotAutomatableList*>(arguments->getPointer(0)));
        }
        return;
    case EDITOR_OPEN_MESSAGE:
        if (count >= 1) {
            editorOpen = arguments->getBool(0);
            // suspendWhenSilent refuses to sleep while the editor is open, so opening it also has
            // to end a sleep already begun.
            if (editorOpen) {
                reenable();
            }
        }
        return;
    case TRACK_NODE_MESSAGE:
        trackNode = count >= 1 ? static_cast<EngineObjectNode*>(arguments->getPointer(0)) : nullptr;
        return;
    default:
        ComponentNodeWithChildren::processMessage(messageId, arguments);
    }
}

int32_t PluginDeviceContentsNode::audioThreadIndex() const noexcept
{
    // The engine's own audio thread takes context 0, each worker of its pool the next.
    const int32_t worker = base::core::ThreadPool::getCurrentWorkerIndex();
    const int32_t contexts = std::max(1, plugin::PluginAudioThreadContextManager::getContextCount());
    // A negative worker index means the caller is not a pool thread. With 4 contexts, worker 2
    // gets 3 and worker 5 is capped to 3 as well; with one context everything maps to 0.
    return worker < 0 ? 0 : std::min(worker + 1, contexts - 1);
}

// Activates the parts and aims the gain at 1. The plug-in itself is not started here but in
// processf, where its context is bound to the audio thread.
void PluginDeviceContentsNode::activate()
{
    active = true;
    if (rootModule != nullptr && !rootModule->active) {
        rootModule->activate();
    }
    if (targetGain != 1.0f) {
        targetGain = 1.0f;
        // The step's sign follows from where the gain stands, so a fade-out caught halfway turns
        // round from its current level without a jump.
        gainStep = currentGain < 1.0f ? fadeRate : (currentGain > 1.0f ? -fadeRate : 0.0f);
    }
    if (fxSlot != nullptr) {
        fxSlot->activate();
    }
    if (sidechainRouting != nullptr) {
        sidechainRouting->activate();
    }
    if (outputChains != nullptr) {
        outputChains->activate();
    }
}

// Silences the output and then stops. processf calls stop() directly after a fade instead, since
// silencing mainOut there would cut off the fade's last part.
void PluginDeviceContentsNode::deactivate()
{
    mainOut.getBuffer()->setSilent();
    stop();
}

// Deactivates the parts, stops the plug-in if it is running, then answers a waiting restart. It
// binds the context to the audio thread itself, so the caller must not still have it bound.
void PluginDeviceContentsNode::stop()
{
    active = false;
    if (rootModule != nullptr && rootModule->active) {
        rootModule->deactivate();
    }
    if (fxSlot != nullptr) {
        fxSlot->deactivate();
    }
    if (sidechainRouting != nullptr) {
        sidechainRouting->deactivate();
    }
    if (outputChains != nullptr) {
        outputChains->deactivate();
    }
    if (audioContext && !pluginGone && processing) {
        // Cleared before the calls, so a throw halfway through leaves the node marked as stopped.
        processing = false;
        try {
            audioContext->bindToAudioThread(audioThreadIndex());
            audioContext->stopProcessing();
            audioContext->setStarted(false);
            audioContext->unbindFromAudioThread();
        } catch (const base::core::Exception&) {
            // A host that fails while stopping is treated as gone: later blocks are silent until
            // takeLink provides a new link.
            releaseLink();
            pluginGone = true;
        }
    }
    // Last on purpose, because answerRestart drops the context that the stop calls above need. It
    // also runs when the plug-in was not processing, so a request is not left waiting.
    if (restartPending) {
        answerRestart();
    }
}

// Port 1 sets the note flag, any other port the audio flag. processf passes the two, combined, to
// the plug-in and uses them to hold back the silence count.
void PluginDeviceContentsNode::setInputActive(uint32_t port, bool value)
{
    bool& stored = port == 1 ? noteInputActive : audioInputActive;
    // Notes waiting in the destination count as note input, so the port cannot go inactive before
    // they are delivered.
    if (port == 1 && noteDestinationPending()) {
        value = true;
    }
    if (stored == value) {
        return;
    }
    stored = value;
    // Only activity wakes the node; an input going quiet leaves a sleeping node asleep.
    if (suspended && (noteInputActive || audioInputActive)) {
        reenable();
    }
}

void PluginDeviceContentsNode::invalidateProcessFunc(engine::Processable* changedChild)
{
    // A child that has just lost its function has nothing to run and is no reason to wake up.
    if (changedChild != nullptr && !changedChild->processFunc.isEmpty()) {
        reenable();
    }
}

// Wakes this node before passing the call upward, so that its block is running when the parent
// reacts.
void PluginDeviceContentsNode::forwardToParent()
{
    reenable();
    EngineObjectNode::forwardToParent();
}

// --- the block ------------------------------------------------------------------

void PluginDeviceContentsNode::copyNotesIn()
{
    // Builds this block's note list: first the events queued during the previous block, then the
    // incoming notes, with each note-on multiplied by the voice stack size.
    engine::EventBufferBase* copy = noteInputCopy.getBuffer();
    copy->clear();
    for (const engine::NoteEvent& note : pendingNotes) {
        copy->append(note);
    }
    pendingNotes.clear();
    const engine::EventBufferBase* input = eventsOf(noteSource);
    // Also guards the unchecked cast in eventsOf: events of another size are not read as notes.
    if (input == nullptr || input->elementSize != sizeof(engine::NoteEvent)) {
        return;
    }
    const int32_t stack = std::clamp(voiceStackSize, 1, 5);
    for (uint32_t i = 0; i < input->count; ++i) {
        const auto& note = input->event<engine::NoteEvent>(i);
        // Only note-ons are multiplied; the rest pass through once and unchanged.
        if (note.type != engine::NoteEvent::noteOn) {
            copy->append(note);
            continue;
        }
        const uint16_t counter = ++voiceStackCounter;
        for (int32_t m = 0; m < stack; ++m) {
            engine::NoteEvent stacked = note;
            stacked.stack = (stack << 8) | m;
            // Stride 16 leaves room for the at most five members of a stack, so neighbouring notes
            // never share an id. With stack size 3 and counter 7 the ids are 112, 113 and 114, and
            // the stack fields 768, 769 and 770. The counter is 16 bits wide and wraps, so ids
            // repeat after 65536 note-ons.
            stacked.noteId = int32_t(counter) * 16 + m;
            copy->append(stacked);
        }
    }
}

// Writes the queued values as changes at offset 0 and sends each list back. It runs after the
// parameter atoms, so their records are already in the area and are compared against here.
void PluginDeviceContentsNode::writeNotAutomatable(PluginAudioContext& context)
{
    PluginParameterChangeRecord* records = context.getParameterChanges();
    int32_t* countPointer = context.getParameterChangeCountPointer();
    for (std::size_t l = 0; l < pendingLists.size(); ++l) {
        for (const plugin::NotAutomatableParameterValue& entry : pendingLists[l]->values) {
            // The newest list wins: if one list holds 0.2 for parameter 5 and a later one 0.7,
            // only 0.7 is written.
            bool later = false;
            for (std::size_t k = l + 1; k < pendingLists.size() && !later; ++k) {
                for (const auto& other : pendingLists[k]->values) {
                    if (other.parameterId == entry.parameterId) {
                        later = true;
                        break;
                    }
                }
            }
            if (later || records == nullptr || countPointer == nullptr) {
                continue;
            }
            const float value = std::clamp(entry.value, 0.0f, 1.0f);
            const int32_t n = std::clamp(*countPointer, 0, PluginAudioContext::PARAMETER_CHANGE_CAPACITY);
            // Only the last record is compared. If it is a plain value for the same parameter at
            // offset 0, it takes the new value; if it sits later in the block, or is a modulation
            // or per-note change, it stays and this entry is dropped.
            if (n > 0 && records[n - 1].parameterIndex == uint16_t(entry.parameterId)) {
                PluginParameterChangeRecord& last = records[n - 1];
                if ((last.offsetAndEcho & PluginParameterChangeRecord::OFFSET_MASK) == 0 && last.modulation == 0 &&
                    last.noteId == -1 && last.channel == -1 && last.key == -1) {
                    last.value = value;
                    last.offsetAndEcho |= PluginParameterChangeRecord::ECHO_MARK;
                }
                continue;
            }
            // When the area is full the entry is lost, but its list is still returned.
            if (n < PluginAudioContext::PARAMETER_CHANGE_CAPACITY) {
                records[n] = {value, uint16_t(entry.parameterId), PluginParameterChangeRecord::ECHO_MARK, 0, -1, -1,
                              -1};
                *countPointer = n + 1;
            }
        }
        // Sent even when nothing could be written, since the receiver gets its list back only this
        // way. Once the pointer is sent, this node must not delete it, hence the clear below.
        auto* back = new engine::ArgumentsToObject();
        back->addPointer(pendingLists[l]);
        report(NOT_AUTOMATABLE_RETURN, back);
    }
    pendingLists.clear();
}

// Queues one parameter change for the coming process call and returns the clamped value, whether
// or not a record was written. Changes count only between processf's reset of the counters and the
// plug-in call.
float PluginDeviceContentsNode::queueParameterEvent(int32_t sampleOffset, int32_t parameterIndex, float value,
                                                    bool echo, bool isModulation, int32_t noteId, int32_t channel,
                                                    int32_t key) noexcept
{
    // A plain value of 1.4 becomes 1 and -0.3 becomes 0, while a modulation of -0.3 stays, as its
    // range is -1 to 1.
    const float stored = isModulation ? std::clamp(value, -1.0f, 1.0f) : std::clamp(value, 0.0f, 1.0f);
    // Clamping keeps a NaN: no such value reaches a plug-in.
    if (!audioContext || !std::isfinite(stored)) {
        return stored;
    }
    PluginParameterChangeRecord* records = audioContext->getParameterChanges();
    int32_t* countPointer = audioContext->getParameterChangeCountPointer();
    if (records == nullptr || countPointer == nullptr) {
        return stored;
    }
    const uint16_t offset = uint16_t(sampleOffset) & PluginParameterChangeRecord::OFFSET_MASK;
    const uint16_t field = uint16_t(offset | (echo ? PluginParameterChangeRecord::ECHO_MARK : 0));
    const int32_t n = std::clamp(*countPointer, 0, PluginAudioContext::PARAMETER_CHANGE_CAPACITY);
    if (n > 0 && records[n - 1].parameterIndex == uint16_t(parameterIndex)) {
        PluginParameterChangeRecord& last = records[n - 1];
        const uint16_t lastOffset = last.offsetAndEcho & PluginParameterChangeRecord::OFFSET_MASK;
        // Same frame and same target: the newer value replaces the older one instead of using up
        // another record. Key and channel are narrowed to 8 bits for the comparison, as they are
        // when stored.
        if (lastOffset == offset && last.modulation == (isModulation ? 1 : 0) && last.noteId == noteId &&
            last.channel == int8_t(channel) && last.key == int8_t(key)) {
            last.value = stored;
            last.offsetAndEcho = field;
            return stored;
        }
        // Keeps offsets from running backwards within a run of changes to one parameter: after a
        // change at frame 10, one for frame 5 is dropped.
        if (lastOffset > offset) {
            return stored;
        }
    }
    if (n < PluginAudioContext::PARAMETER_CHANGE_CAPACITY) {
        records[n] = {stored, uint16_t(parameterIndex), field, uint8_t(isModulation ? 1 : 0), noteId, int8_t(key),
                      int8_t(channel)};
        *countPointer = n + 1;
    }
    return stored;
}

// Copies a source into one or two of the plug-in's input channels. A left index out of range
// writes nothing; an unusable right index gives a mono input. A missing or unsupported source is
// written as zeros, because the channels would otherwise still hold the previous block.
void PluginDeviceContentsNode::feedInput(const engine::Outport* source, int32_t left, int32_t right,
                                         PluginAudioContext& context, uint32_t frames)
{
    const int32_t channels = context.getInputChannelCount();
    if (left < 0 || left >= channels) {
        return;
    }
    float* const* inputs = context.getInputChannels();
    const engine::AudioBuffer* buffer = audioOf(source);
    float* l = inputs[left];
    if (right >= 0 && right < channels && channels >= 2) {
        float* r = inputs[right];
        if (buffer == nullptr) {
            std::fill(l, l + frames, 0.0f);
            std::fill(r, r + frames, 0.0f);
            return;
        }
        if (buffer->channels == 2) {
            // A compressed input stands for its one frame in every frame.
            for (uint32_t f = 0; f < frames; ++f) {
                l[f] = sampleAt(*buffer, f, 0);
                r[f] = sampleAt(*buffer, f, 1);
            }
        } else if (buffer->channels == 1) {
            for (uint32_t f = 0; f < frames; ++f) {
                l[f] = sampleAt(*buffer, f, 0);
            }
            // The channel the source cannot fill hears nothing rather than an old block.
            std::fill(r, r + frames, 0.0f);
        } else {
            std::fill(l, l + frames, 0.0f);
            std::fill(r, r + frames, 0.0f);
        }
        return;
    }
    if (buffer == nullptr || (buffer->channels != 1 && buffer->channels != 2)) {
        std::fill(l, l + frames, 0.0f);
        return;
    }
    if (buffer->isCompressed()) {
        // Stereo going into one channel is averaged: 0.6 and 0.2 give 0.4. A compressed buffer
        // needs this only once, for its single frame.
        const float mono = buffer->channels == 2 ? (buffer->samples()[0] + buffer->samples()[1]) * 0.5f
                                                 : buffer->samples()[0];
        std::fill(l, l + frames, mono);
        return;
    }
    buffer->toChannelArrayMono(l, frames);
}

namespace {

// The history values `back` frames before the newest one.
template <class T>
T historyAt(const engine::Context::History<T>& history, int32_t back) noexcept
{
    return history.at(std::max(0, back));
}

// Reads a ring buffer backwards from its newest entry; an empty history reads as no flags set.
uint8_t flagsAt(const engine::Context::FlagHistory& history, int32_t back) noexcept
{
    if (history.count <= 0 || history.entries == nullptr) {
        return 0;
    }
    // In C++ the remainder keeps the sign, so a wrapped index comes out negative. With 8 entries,
    // the newest at 2 and 5 back, it is -3, and adding 8 gives entry 5.
    int32_t index = (history.newest - std::max(0, back) % history.count) % history.count;
    return history.entries[index < 0 ? index + history.count : index];
}

} // namespace

// Fills the plug-in's transport for the block's first frame. The histories are read back from
// their newest frame, shifted by the alignment delay so that the position matches delayed audio.
void PluginDeviceContentsNode::writeTransport(const engine::Context& context, PluginAudioContext& audio,
                                              uint32_t frames)
{
    PluginTransportInfo* t = audio.getTransport();
    if (t == nullptr) {
        return;
    }
    const int32_t n = int32_t(frames);
    // The peer's delay indexes the history: it may reach back no further than
    // the history holds, nor ahead of its newest frame.
    const int32_t reach = std::max(context.positionHistory.count, context.transportFlagHistory.count);
    // With 512 history entries and a 128-frame block the delay can be at most 384, so the oldest
    // frame read is 511 back.
    const int32_t delay = std::clamp(alignmentDelay, 0, std::max(0, reach - n));
    // Distance from the newest history frame back to the block's first one: 128 frames and a delay
    // of 64 give 191. Frame f of the block then lies b - f back.
    const int32_t b = n + delay - 1;
    const double rate = context.sampleRate;
    t->sampleRate = rate;
    t->tempo = historyAt(context.tempoHistory, b);
    int32_t m2 = -1;
    int32_t m4 = -1;
    // Finds the first frame carrying flag 2 and the first carrying flag 4, and stops once both are
    // known; -1 means not in this block.
    for (int32_t f = 0; f < n && (m2 < 0 || m4 < 0); ++f) {
        const uint8_t flags = flagsAt(context.transportFlagHistory, b - f);
        if (m2 < 0 && (flags & 2) != 0) {
            m2 = f;
        }
        if (m4 < 0 && (flags & 4) != 0) {
            m4 = f;
        }
    }
    bool playing = false;
    if ((flagsAt(context.transportFlagHistory, b) & 1) != 0) {
        lastBeats = double(historyAt(context.positionHistory, b)) * TWO_TO_MINUS_32;
        lastSeconds = historyAt(context.secondsHistory, b);
        lastSamples = std::floor(rate * lastSeconds);
        playing = true;
    } else if (m2 >= 0) {
        // Not playing at the first frame but flagged at frame m2, so the position is counted back
        // from there to frame 0. With m2 = 240 at 48 kHz and tempo 120, the beats are reduced by
        // 0.01 and the seconds by 0.005.
        const double seconds = historyAt(context.secondsHistory, b - m2);
        lastBeats = double(historyAt(context.positionHistory, b - m2)) * TWO_TO_MINUS_32 -
                    (t->tempo / 60.0) * (double(m2) / rate);
        lastSeconds = seconds - double(m2) / rate;
        lastSamples = std::floor(rate * seconds) - m2;
        playing = true;
    }
    // If neither case above applied, these are the values of an earlier block, so a stopped
    // transport reports where it last stood.
    t->positionInBeats = lastBeats;
    t->positionInSeconds = lastSeconds;
    // Counting back from m2 can give a negative sample position, which an unsigned field cannot
    // hold.
    t->positionInSamples = uint64_t(std::max(0.0, lastSamples));

    const engine::TimeSignatureValue& signature =
        context.timeSignatures != nullptr ? context.timeSignatures[0] : engine::TimeSignatureValue::kDefault;
    const uint32_t p = signature.timeSignature.signature;
    // The numerator is the sum of four 6-bit groups in the upper 24 bits, so a grouped signature
    // of 3+2 reports 5. The low byte's upper half is the denominator's exponent: 2 gives 4.
    const uint32_t numerator = (p >> 26) + ((p >> 20) & 63) + ((p >> 14) & 63) + ((p >> 8) & 63);
    const uint32_t denominator = 1u << ((p & 255) >> 4);
    t->timeSignatureNumerator = uint16_t(numerator);
    t->timeSignatureDenominator = uint16_t(denominator);
    // The low three bits are an exponent and bit 3 multiplies the result by 1.5: exponent 3 gives
    // 8, or 12 with the bit set.
    t->reserved = uint16_t(double(1u << (p & 7)) * (1.0 + 0.5 * double((p >> 3) & 1)));
    t->loopStartInBeats = double(context.loopStart) * TWO_TO_MINUS_32;
    t->loopEndInBeats = double(context.loopEnd) * TWO_TO_MINUS_32;
    t->loopStartInSeconds = context.loopStartSeconds;
    t->loopEndInSeconds = context.loopEndSeconds;
    t->systemTimeNanos = double(uint64_t(context.blockTime));
    // Bars from the signature's anchor.
    const int64_t anchor = signature.timeSignature.position;
    const double barLength = numerator > 0 && denominator > 0 ? double(numerator) * 4.0 / double(denominator) : 4.0;
    const int64_t position = int64_t(std::max(0.0, lastBeats) * 4294967296.0);
    // A position before the anchor counts as the anchor itself, so bar start and number never go
    // below it.
    const double elapsed = double(std::max<int64_t>(0, position - anchor)) * TWO_TO_MINUS_32;
    // Only whole bars count. In 6/8 a bar is 3 beats, so 7.5 beats past the anchor are 2 whole
    // bars: the bar starts 6 beats after the anchor and has number 2.
    const double whole = std::floor(elapsed / barLength);
    const int64_t barSpan = int64_t(4294967296.0 * barLength * whole);
    t->barStartInBeats = double(anchor + barSpan) * TWO_TO_MINUS_32;
    // The bar length again, now through integers: shifting by 34 multiplies by 4 and by 2 to the
    // 32nd, so 3/4 gives exactly 3 beats.
    const double barUnits =
        denominator > 0 ? double((int64_t(numerator) << 34) / int64_t(denominator)) * TWO_TO_MINUS_32 : 4.0;
    t->barNumber = int32_t(double(barSpan) * TWO_TO_MINUS_32 / (barUnits > 0 ? barUnits : 4.0));
    t->inputLatency = delay;
    // Each difference is held at 0 on its own, so a delay longer than the latency cannot eat into
    // the other part.
    t->outputLatency = std::max(0, context.latencyFrames - delay) + std::max(0, int32_t(context.outputLatency) - n);
    t->firstExtensionValue = -1;
    t->secondExtensionValue = -1;
    uint32_t flags = playing ? 1u : 0u;
    flags |= m2 >= 0 ? 4u : 0u;
    flags |= m4 >= 0 ? 8u : 0u;
    flags |= context.loopEnabled ? 16u : 0u;
    flags |= context.recording ? 32u : 0u;
    flags |= context.writingArrangerAutomation ? 64u : 0u;
    t->flags = flags;
}

// Scales the plug-in's output channels in place, so it has to run after the process call and
// before writeOutput reads them. A gain already at its target leaves the samples untouched.
void PluginDeviceContentsNode::fade(PluginAudioContext& context, uint32_t frames)
{
    if (currentGain == targetGain) {
        return;
    }
    float g = currentGain;
    const float s = gainStep;
    float* const* outputs = context.getOutputChannels();
    const int32_t channels = context.getOutputChannelCount();
    for (uint32_t f = 0; f < frames; ++f) {
        // Clamping makes the gain land exactly on 0 or 1, which the equality tests here and in
        // processf depend on.
        g = std::clamp(g + s, 0.0f, 1.0f);
        // Smooths the straight ramp at both ends: 0.25 becomes about 0.156, 0.5 stays 0.5 and 1
        // stays 1.
        const float shaped = g * g * (3.0f - 2.0f * g);
        for (int32_t c = 0; c < channels; ++c) {
            outputs[c][f] *= shaped;
        }
    }
    currentGain = g;
    if ((g == 0.0f && s < 0.0f) || (g == 1.0f && s > 0.0f)) {
        gainStep = 0.0f;
    }
}

// Fills mainOut from one of three sources: the multi-output chains, the plug-in's first two
// channels, or the main input when the plug-in has no outputs. The first two also keep
// silentFrames, which suspendWhenSilent reads.
void PluginDeviceContentsNode::writeOutput(PluginAudioContext& context, const engine::Context& block)
{
    const uint32_t frames = block.chunkLength;
    engine::AudioBuffer* out = mainOut.getBuffer();
    auto* chains = dynamic_cast<PluginMultioutDeviceChainContainerNode*>(outputChains);
    if (chains != nullptr && chains->hasChains()) {
        // The chains read the context and target buffer from these members while they run, so both
        // must be set before the call.
        chains->audioContext = &context;
        chains->outputBuffer = out;
        chains->processFunc.call(&block);
        if (chains->allSilent) {
            silentFrames += frames;
            out->setSilent();
        } else {
            silentFrames = 0;
        }
        return;
    }
    const int32_t channels = context.getOutputChannelCount();
    if (channels > 0) {
        float* const* outputs = context.getOutputChannels();
        // A plug-in with one output channel is heard on both sides.
        const float* pair[2] = {outputs[0], outputs[channels > 1 ? 1 : 0]};
        const float peak = out->fromChannelArraysStereo(pair, frames);
        // A block whose peak stays below SILENCE is replaced by true silence and adds to the
        // count; a louder one starts the count again.
        if (peak >= SILENCE) {
            silentFrames = 0;
        } else {
            silentFrames += frames;
            out->setSilent();
        }
        return;
    }
    const engine::AudioBuffer* input = audioOf(mainSource);
    if (input != nullptr && input->channels == out->channels) {
        out->copyFrom(*input, frames);
    } else if (input != nullptr && input->channels == 1) {
        out->monoToStereoTo(*input, frames);
    } else {
        out->setSilent();
    }
}

// Turns the plug-in's output events into engine notes and reports. Notes are used only when the
// plug-in has note output; voice ends, parameter values and gestures are handled regardless.
void PluginDeviceContentsNode::readOutputEvents(PluginAudioContext& context, const engine::Context& block)
{
    const PluginEventRecord* events = context.getOutputEvents();
    const int32_t* countPointer = context.getOutputEventCountPointer();
    if (events == nullptr || countPointer == nullptr) {
        return;
    }
    engine::EventBufferBase* notes = pluginNotes.getBuffer();
    if (hasNoteOutput) {
        notes->clear();
        midiToNote.output = notes;
    }
    // A host writes the count: never past the area.
    const int32_t n = std::clamp(*countPointer, 0, PluginAudioContext::EVENT_CAPACITY);
    int32_t t = 0;
    const int32_t lastFrame = std::max(0, int32_t(block.chunkLength) - 1);
    for (int32_t i = 0; i < n; ++i) {
        PluginEventRecord event;
        // Checks and uses work on this local copy, so both see the same bytes even if the shared
        // area changes meanwhile.
        std::memcpy(&event, &events[i], sizeof event);
        // Keeps times inside the block and never decreasing: offsets 40, 20 and 500 in a 128-frame
        // block become 40, 40 and 127.
        t = std::max(t, std::min(int32_t(event.sampleOffset), lastFrame));
        const engine::time_fx1616 time = engine::frameToTime(t);
        const auto validNote = [&] {
            return event.note.channel >= 0 && event.note.channel <= 15 && event.note.key >= 0 &&
                   event.note.key <= 127;
        };
        switch (PluginEventType(event.type)) {
        case PluginEventType::MidiMessage:
            // Only a status byte starts a message; data bytes have bit 7 clear.
            if (hasNoteOutput && event.midi.status >= 0x80 && event.midi.data1 <= 127 && event.midi.data2 <= 127) {
                // Status goes in the lowest byte, then the two data bytes: 0x90, 60 and 100 make
                // 0x643C90.
                midiToNote.processMidiMessage(&pluginNotes, engine::MidiEvent{
                    time, uint32_t(event.midi.status) | uint32_t(event.midi.data1) << 8 |
                              uint32_t(event.midi.data2) << 16});
            }
            break;
        case PluginEventType::NoteOn:
            if (hasNoteOutput && validNote()) {
                midiToNote.noteOn(time, event.note.channel, event.note.key, event.note.value);
            }
            break;
        case PluginEventType::NoteOff:
            if (hasNoteOutput && validNote()) {
                const int32_t c = event.note.channel;
                const int32_t k = event.note.key;
                // Sounding keys are kept as bits, 64 to a word: key 100 is bit 36 of word 1. A
                // note-off for a key that is not sounding is dropped, and clearing the bit stops a
                // second one from passing.
                uint64_t& word = midiToNote.activeNotes[c][k >> 6];
                const uint64_t bit = uint64_t(1) << (k & 63);
                if ((word & bit) != 0) {
                    engine::NoteEvent off{};
                    off.time = time;
                    off.type = engine::NoteEvent::noteOff;
                    off.channel = c;
                    off.key = k;
                    off.velocity = event.note.value;
                    off.noteId = -1;
                    notes->append(off);
                    word &= ~bit;
                }
            }
            break;
        case PluginEventType::NoteChoke:
            if (hasNoteOutput && validNote()) {
                midiToNote.releaseAll(time, event.note.channel, event.note.key);
            }
            break;
        case PluginEventType::NoteEnd:
            // Voice ends wait in pendingNotes and reach the root module through copyNotesIn in the
            // next block. When the reserved space is full the event is dropped rather than
            // allocating during audio.
            if (validNote() && pendingNotes.size() < pendingNotes.capacity()) {
                engine::NoteEvent end{};
                end.type = engine::NoteEvent::endVoice;
                end.noteId = event.note.noteId;
                end.channel = event.note.channel;
                end.key = event.note.key;
                pendingNotes.push_back(end);
            }
            break;
        case PluginEventType::NoteExpression:
            if (hasNoteOutput && event.note.expressionKind <= 4 && event.note.key >= 0 && event.note.key <= 127 &&
                event.note.channel >= 0 && event.note.channel <= 15) {
                // Indexed by the event's expression kind, so the order must match kinds 0 to 4;
                // the test above keeps larger ones out.
                static constexpr int32_t kinds[5] = {engine::NoteEvent::gainExpression,
                                                     engine::NoteEvent::panExpression,
                                                     engine::NoteEvent::pitchExpression,
                                                     engine::NoteEvent::timbreExpression,
                                                     engine::NoteEvent::pressureExpression};
                const int32_t k = event.note.key;
                for (int32_t c = 0; c < 16; ++c) {
                    if ((midiToNote.activeNotes[c][k >> 6] & (uint64_t(1) << (k & 63))) != 0) {
                        midiToNote.queueNoteExpression(time, kinds[event.note.expressionKind], event.note.channel, k,
                                                       event.note.value, false);
                    }
                }
            }
            break;
        case PluginEventType::ParameterValue: {
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addInt(event.parameterValue.parameterIndex);
            arguments->addDouble(event.parameterValue.value);
            arguments->addBool((event.parameterValue.flags & 1) != 0);
            report(VALUE_REPORT, arguments);
            break;
        }
        case PluginEventType::ParameterGesture: {
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addInt(event.parameterGesture.parameterIndex);
            arguments->addBool(event.parameterGesture.begin != 0);
            report(GESTURE_REPORT, arguments);
            break;
        }
        default:
            // SysEx and unknown kinds carry nothing the engine reads.
            break;
        }
    }
    if (hasNoteOutput) {
        midiToNote.endBlock(&block);
    }
}

bool PluginDeviceContentsNode::noteDestinationPending() const
{
    const auto* destination = dynamic_cast<const EngineDeviceMidiNoteDestinationNode*>(noteDestination);
    return destination != nullptr && destination->hasPendingEvents();
}

// Puts the node to sleep once nothing can be heard or expected any more and returns true if it
// did. It must run while the context is still bound, because it calls stopProcessing without
// binding.
bool PluginDeviceContentsNode::suspendWhenSilent(const engine::Context& context, int32_t processResult)
{
    // Silence has to last more than two seconds, which is over 96000 frames at 48 kHz. An open
    // editor, auto-suspend set to 0, note output, waiting destination notes or a process result of
    // 1 each keep the node awake.
    const bool destinationPending = noteDestinationPending();
    if (processResult == 1 || editorOpen || autoSuspend == 0 || destinationPending || hasNoteOutput ||
        silentFrames <= uint64_t(2.0 * context.sampleRate)) {
        return false;
    }
    // A plug-in's root module always has its 32 voice slots: voices still in
    // use are ended (kind 15) and the node sleeps once none is.
    auto* root = dynamic_cast<RootGenericModuleNode*>(rootModule);
    // Sleep is put off for at least a block: the queued event reaches the root module in the next
    // block, and this check is made again.
    if (root != nullptr && !root->getVoiceStates().activeVoices.empty()) {
        engine::NoteEvent sleep{};
        sleep.type = 15;
        if (pendingNotes.size() < pendingNotes.capacity()) {
            pendingNotes.push_back(sleep);
        }
        return false;
    }
    // The fx slot may still be ringing out after the plug-in has gone silent, so its output has to
    // be quiet too.
    if (fxSlot != nullptr) {
        if (const engine::AudioBuffer* out = audioOf(fxSlot->getOutport(0))) {
            if (!out->isSilent(context.chunkLength, SILENCE)) {
                return false;
            }
        }
    }
    if (processing && audioContext) {
        // Clearing this makes processf call startProcessing again in the first block after waking.
        processing = false;
        audioContext->stopProcessing();
        audioContext->setStarted(false);
    }
    suspend();
    return true;
}

// Leaves empty outputs behind before suspending, so that no reader finds an earlier block's audio
// or notes in them.
void PluginDeviceContentsNode::silenceBlock()
{
    mainOut.getBuffer()->setSilent();
    pluginNotes.getBuffer()->clear();
    suspend();
}

// Runs one block. The order matters: reset the counts, let the root module and parameters queue,
// feed audio, notes and transport, call the plug-in, then fade, read back and run the fx slot. An
// exception on the way ends the link.
void PluginDeviceContentsNode::processf(const engine::Context* context)
{
    const uint32_t frames = context->chunkLength;
    setSampleRate(context->sampleRate);
    // Done before the early returns, so events queued in an earlier block do not pile up while
    // there is no plug-in.
    copyNotesIn();
    if (!audioContext || pluginGone) {
        silenceBlock();
        return;
    }
    PluginAudioContext& audio = *audioContext;
    // A block longer than the context holds reads past its channels: heard as silence.
    if (int64_t(frames) > int64_t(audio.getBlockSize()) || frames > MAX_FRAMES) {
        silenceBlock();
        return;
    }
    // Tells the handler at the end whether there is still a binding to undo.
    bool bound = false;
    try {
        audio.bindToAudioThread(audioThreadIndex());
        bound = true;
        if (deviceActive != processing) {
            processing = deviceActive;
            // The plug-in is started from the audio thread with its context bound, and the silence
            // count begins afresh so it cannot fall asleep on an old one.
            if (processing) {
                audio.startProcessing();
                audio.setStarted(true);
                silentFrames = 0;
            }
        }
        // Without these resets the plug-in would receive the last block's changes and notes again,
        // and its old output events would be read twice.
        if (int32_t* n = audio.getParameterChangeCountPointer()) {
            *n = 0;
        }
        if (int32_t* n = audio.getInputEventCountPointer()) {
            *n = 0;
        }
        if (int32_t* n = audio.getOutputEventCountPointer()) {
            *n = 0;
        }
        audio.setInputEventsNeedSorting(false);
        if (rootModule != nullptr) {
            rootModule->processFunc.call(context);
        }
        // Parameter atoms queue their changes from their own process functions,
        // between the counts' reset and the plug-in call.
        for (EngineObjectNode* parameter : parameterNodes) {
            parameter->processFunc.call(context);
        }
        writeNotAutomatable(audio);
        if (mainLeft != -1) {
            feedInput(mainSource, mainLeft, mainRight, audio, frames);
        }
        if (sidechainLeft != -1) {
            const engine::Outport* sidechain = nullptr;
            if (sidechainRouting != nullptr) {
                sidechainRouting->processFunc.call(context);
                sidechain = sidechainRouting->getOutport(0);
            }
            // Without a routing component the source is null and the sidechain channels are filled
            // with zeros.
            feedInput(sidechain, sidechainLeft, sidechainRight, audio, frames);
        }
        // The device's notes (after voice stacking) as the plug-in's input events.
        noteToMidi.setInputEvents(&audio);
        // Without a note source there is no default input, and only the destination's notes are
        // converted.
        noteToMidi.defaultSource = noteSource != nullptr ? &noteInputCopy : nullptr;
        noteToMidi.destination = dynamic_cast<EngineDeviceMidiNoteDestinationNode*>(noteDestination);
        noteToMidi.convertBlock(*context);
        writeTransport(*context, audio, frames);

        // Input counts as activity even if the output is silent, so the two seconds start only
        // after the input stops.
        if (noteInputActive || audioInputActive) {
            silentFrames = 0;
        }
        // Real time unless the manager is rendering; without a manager the block counts as real
        // time.
        const bool realtime = !(reportTo != nullptr && reportTo->rendering.load(std::memory_order_relaxed) != 0);
        // Must follow everything that writes input events and come right before the call that
        // reads them.
        audio.sortInputEventsIfNeeded();
        int32_t result = 0;
        if (contents != nullptr) {
            // Marks when the call began; 0 afterwards means none is running. Both ways out of the
            // call have to reset it, which is why an exception is caught and thrown again.
            contents->setProcessingStartTime(now());
        }
        try {
            result = audio.process(int32_t(frames), noteInputActive || audioInputActive, realtime);
        } catch (...) {
            // Whatever ended the call, the plug-in is no longer in it.
            if (contents != nullptr) {
                contents->setProcessingStartTime(0);
            }
            throw;
        }
        if (contents != nullptr) {
            contents->setProcessingStartTime(0);
        }
        fade(audio, frames);
        if (result == 1) {
            silentFrames = 0;
        }
        writeOutput(audio, *context);
        readOutputEvents(audio, *context);
        // Runs after writeOutput and readOutputEvents because the slot reads mainOut and, with
        // note output, pluginNotes.
        if (fxSlot != nullptr) {
            fxSlot->processFunc.call(context);
        }
        const bool slept = suspendWhenSilent(*context, result);
        // Unbound before stop() below, which binds the context again for its own calls.
        audio.unbindFromAudioThread();
        bound = false;
        // The fade has brought this block to silence where it ended; what
        // it held before that is the fade's last part and is kept.
        if (currentGain == targetGain && targetGain == 0.0f) {
            stop();
        }
        // A sleeping node gets no more blocks to finish its fade, so a waiting restart is answered
        // now. If stop() has just answered it, restartPending is already false.
        if (slept && restartPending) {
            answerRestart();
        }
    } catch (...) {
        // The unbind may throw as well when the host has failed; that is swallowed so that the
        // clean-up below still runs.
        if (bound && audioContext) {
            try {
                audioContext->unbindFromAudioThread();
            } catch (...) {
            }
        }
        releaseLink();
        processing = false;
        // Keeps later blocks silent until takeLink brings a new link and clears the mark.
        pluginGone = true;
        silenceBlock();
    }
}

} // namespace tmo::core
