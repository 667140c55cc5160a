/*
 * Presents a selected audio or note source at two outports, with optional delay compensation and
 * note filtering. setSource wires the source into the delay for its type and points the audio
 * outport at the signal to use. External inputs are handled in process, while sources produced
 * inside the graph wait for filterDeferredNotes. The note settings come from the owner, and
 * without an owner no notes pass.
 */
#include "tmo/routing/SourceSelectorNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "engine/processor/NoteProcessors.h"
#include "tmo/routing/AudioSourceNode.h"
#include "tmo/routing/NoteSourceNode.h"
#include "tmo/core/SourceIoBus.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/SourceSelectorOwner.h"
#include "tmo/engine/ProcessableActivation.h"

namespace tmo::core {

namespace {

constexpr uint16_t FILTERED_CAPACITY = 256;

engine::FixedDelayProcessor* makeStereoDelay()
{
    const engine::PortLayout layout{nullptr, engine::PortTypeList({1}), engine::PortTypeList({1})};
    return engine::ProcessorCreatorSingleton<engine::FixedDelayProcessor>::getInstance()->create(&layout, nullptr);
}

} // namespace

SourceSelectorNode::SourceSelectorNode(EngineObject* selector)
    : EngineObjectNode(selector), filtered(engine::port_type::kNoteEvents, FILTERED_CAPACITY)
{
    audioDelay = makeStereoDelay();
    noteDelay = new NoteDelay();
    audio.setForward(engine::AudioOutport::getZeroOutport(2));
    EngineObjectNode* initial = nullptr;
    if (auto* model = dynamic_cast<SourceSelector*>(selector)) {
        compensationDelay = clampEngineDelay(model->getCompensationDelay());
        shouldCompensate = model->getShouldCompensateDelay();
        if (SourceIoBus* source = model->getEngineSource()) {
            initial = source->getNode() != nullptr ? source->getNode() : source->createNode<EngineObjectNode>();
        }
    }
    // Delay times are set before the source is connected to the delays. The false flag on the next
    // call marks this as the first wiring, so no owner is asked to rewire.
    applyDelayTimes();
    setSource(initial, false);
}

SourceSelectorNode::~SourceSelectorNode()
{
    delete audioDelay;
    delete noteDelay;
}

engine::Outport* SourceSelectorNode::getOutport(engine::uint port)
{
    if (port == AUDIO_OUTPORT) {
        return &audio;
    }
    return port == NOTE_OUTPORT ? &filtered : nullptr;
}

// Gives null without a note source; otherwise the delay's output while compensating, or else the
// source's own outport.
engine::Outport* SourceSelectorNode::getDelayedNotes() const noexcept
{
    if (noteSource == nullptr) {
        return nullptr;
    }
    return compensates() ? noteDelay->getOutport(0) : noteSource->noteOutport;
}

engine::Outport* SourceSelectorNode::getAudioTarget() const noexcept
{
    if (audioSource == nullptr) {
        return nullptr;
    }
    return compensates() ? audioDelay->getOutport(0) : audioSource->getAudioOutport();
}

// With handed parts, the delays take what addDelayParts prepared for the message; without them, as
// in the constructor, the time is set on the existing delays.
void SourceSelectorNode::applyDelayTimes(HandedDelays* handed)
{
    if (handed != nullptr) {
        handed->line(*audioDelay, delayUsed());
        handed->ring(*noteDelay, delayUsed());
    } else {
        audioDelay->setDelayTime(delayUsed());
        noteDelay->setDelayTime(delayUsed());
    }
}

// Works from the values passed in and not from this node's fields, which can still hold the old
// settings until the message is processed. With compensation off the parts are for 0 frames,
// whatever the delay.
void SourceSelectorNode::addDelayParts(DelayHandover& handover, int32_t delay, bool compensate) const
{
    const int32_t frames = compensate ? clampEngineDelay(delay) : 0;
    handover.addLine(*audioDelay, frames);
    handover.addRing<engine::NoteEvent>(frames);
}

void SourceSelectorNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case SOURCE_MESSAGE:
        setSource(arguments != nullptr && arguments->count > 0 ? static_cast<EngineObjectNode*>(arguments->getPointer(0))
                                                               : nullptr,
                  true);
        break;
    case COMPENSATION_DELAY_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            compensationDelay = clampEngineDelay(arguments->getInt(0));
            // Argument 0 is the new value, so the delay parts start at 1. The field is set before
            // the parts are applied, as delayUsed is asked for the time there.
            HandedDelays handed(*this, arguments, 1);
            applyDelayTimes(&handed);
        }
        break;
    case SHOULD_COMPENSATE_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            shouldCompensate = arguments->getBool(0);
            HandedDelays handed(*this, arguments, 1);
            applyDelayTimes(&handed);
        }
        break;
    default:
        break;
    }
}

void SourceSelectorNode::setSource(EngineObjectNode* node, bool changed)
{
    // The three pointers are set before the owner is called, so what it asks of this node already
    // reflects the new source. A node of neither type leaves both typed pointers null and the
    // audio silent.
    selected = node;
    audioSource = dynamic_cast<AudioSourceNode*>(node);
    noteSource = dynamic_cast<NoteSourceNode*>(node);
    if (owner != nullptr && changed) {
        owner->rewireInputs();
        // Marks a release as pending on the owner's live note gate; the filter then starts again
        // with empty state for the new source.
        if (engine::NoteMuteProcessor* gate = owner->getLiveNoteGate()) {
            gate->releasePending = true;
        }
        filter = engine::NoteInputFilter{};
    }
    if (audioSource != nullptr) {
        const engine::Outport* input = audioSource->getAudioOutport();
        // Reconnects only when the outport differs, so choosing the same source again leaves the
        // connection alone.
        if (audioDelay->input.outport != input) {
            audioDelay->connectInport(0, input);
        }
        changePartActive(audioDelay, active);
    }
    if (noteSource != nullptr) {
        const engine::Outport* input = noteSource->noteOutport;
        if (noteDelay->input.outport != input) {
            noteDelay->connectInport(0, input);
        }
        changePartActive(noteDelay, active);
    }
    if (audioDelay->enabled != (audioSource != nullptr)) {
        audioDelay->enabled = audioSource != nullptr;
        audioDelay->updateProcessFunc();
    }
    noteDelay->setEnabled(noteSource != nullptr);
    engine::Outport* target = getAudioTarget();
    audio.setForward(target != nullptr ? target : engine::AudioOutport::getZeroOutport(2));
}

// Wakes only the delay that has a source; setSource can wake the other later, since it passes on
// the active flag.
void SourceSelectorNode::activate()
{
    active = true;
    if (audioSource != nullptr) {
        changePartActive(audioDelay, true);
    }
    if (noteSource != nullptr) {
        changePartActive(noteDelay, true);
    }
}

// Stops both delays whatever the current source is, because either may have been started under an
// earlier one.
void SourceSelectorNode::deactivate()
{
    active = false;
    changePartActive(audioDelay, false);
    changePartActive(noteDelay, false);
}

engine::ProcessableAndProcessFunc SourceSelectorNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return engine::ProcessableAndProcessFunc::of(this, &SourceSelectorNode::process);
}

void SourceSelectorNode::process(const engine::Context* context)
{
    // A source produced inside the graph has no block yet: the owner filters
    // once it has (filterDeferredNotes).
    const bool deferred = selected != nullptr && owner != nullptr &&
                          !(audioSource != nullptr ? audioSource->isExternalInput() : noteSource != nullptr && noteSource->isExternalInput());
    if (deferred) {
        return;
    }
    if (shouldCompensate && compensationDelay != 0) {
        if (audioSource != nullptr) {
            audioDelay->processFunc.call(context);
        } else if (noteSource != nullptr) {
            noteDelay->processFunc.call(context);
        }
    }
    // The source may have re-pointed its outport since the last block.
    engine::Outport* target = getAudioTarget();
    audio.setForward(target != nullptr ? target : engine::AudioOutport::getZeroOutport(2));
    filterNotes();
}

// The counterpart of process: its early return is the reverse of the deferred test there, so for a
// given source just one of the two does the delay and the filtering. It must be called after the
// source has produced its block, or the delay and filter would work on stale data.
void SourceSelectorNode::filterDeferredNotes(const engine::Context* context)
{
    const bool external = audioSource != nullptr ? audioSource->isExternalInput()
                                                 : noteSource != nullptr && noteSource->isExternalInput();
    if (selected == nullptr || owner == nullptr || external) {
        return;
    }
    if (shouldCompensate && compensationDelay != 0) {
        if (audioSource != nullptr) {
            audioDelay->processFunc.call(context);
        } else if (noteSource != nullptr) {
            noteDelay->processFunc.call(context);
        }
    }
    engine::Outport* target = getAudioTarget();
    audio.setForward(target != nullptr ? target : engine::AudioOutport::getZeroOutport(2));
    filterNotes();
}

void SourceSelectorNode::filterNotes()
{
    engine::EventBufferBase& out = *filtered.getBuffer();
    // Cleared before the early returns, so a missing owner or source leaves an empty buffer and
    // not the last block's notes.
    out.clear();
    if (owner == nullptr) {
        return;
    }
    SourceSelectorOwner::NoteSettings& settings = owner->getNoteSettings();
    filterSettings.convertPitchBend = settings.convertPitchBendToPitchExpressions;
    // The sign is turned here: a downward range of 2 becomes -2, while the upward range is passed
    // on as it is.
    filterSettings.bendRangeDown = -settings.pitchBendRangeDown;
    filterSettings.bendRangeUp = settings.pitchBendRangeUp;
    filterSettings.channelFilter = settings.filterNoteChannel;
    filterSettings.channelRemap = settings.overrideNoteChannel;
    if (settings.noteChannelSettingsChanged) {
        // Held notes are released before new ones are filtered, so the releases come first in the
        // output. Clearing the owner's flag makes this happen once per change.
        filterSettings.releaseRequested = true;
        filter.releaseAllNotes(filterSettings, out);
        settings.noteChannelSettingsChanged = false;
    }
    if (noteSource == nullptr) {
        return;
    }
    const engine::EventBufferBase* notes = noteSource->resolveNotes();
    if (notes == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < notes->count; ++i) {
        const auto& event = notes->event<engine::NoteEvent>(i);
        // Notes from outside may carry any channel and key; the filter
        // indexes its state with them.
        if (!engine::isNoteInRange(event)) {
            continue;
        }
        filter.processEvent(filterSettings, out, event);
    }
}

} // namespace tmo::core
