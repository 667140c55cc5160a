/*
 * Connects devices to the routing of audio and notes in both directions. Source components run a
 * held selector each block and offer what it picked: audio by forwarding an outport, notes by
 * copying events into an own buffer. Destination components work the other way round, handing the
 * device's outport to a held source node and running that node each block. In both families build
 * creates the held node, activation is passed on to it, and forgetPart clears the pointer to it,
 * so code that uses the node tests for null.
 */
#include "tmo/routing/RoutingComponentNodes.h"

#include <string>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/PortType.h"
#include "tmo/core/DestinationRoutingComponent.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/routing/SendAudioSourceNode.h"
#include "tmo/core/SourceIoBus.h"
#include "tmo/core/SourceRoutingComponent.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/SourceSelectorNode.h"

namespace tmo::core {

namespace {

// Port type codes handed back by the port type methods below.
constexpr uint32_t STEREO_AUDIO = 1;
constexpr uint32_t NOTE_TRIGGERS = 14;
constexpr uint32_t INT_VALUES = 25;
constexpr uint16_t EMPTY_TRIGGER_CAPACITY = 32;

// What destination components offer on outport 0: never written, so always
// empty. Made on first use (on the model thread, while a node is built).
engine::EventOutport* emptyTriggerOutport()
{
    static engine::EventOutport outport(NOTE_TRIGGERS, EMPTY_TRIGGER_CAPACITY);
    return &outport;
}

// Gives null when there is no outport. The cast does not check the buffer's type, so only outports
// that carry events may be passed.
const engine::EventBufferBase* eventsOf(const engine::Outport* outport) noexcept
{
    return outport != nullptr ? static_cast<const engine::EventBufferBase*>(outport->resolveBuffer()) : nullptr;
}

} // namespace

// --- source components ----------------------------------------------------------

SourceRoutingComponentNode::~SourceRoutingComponentNode()
{
    deleteHeldPart(selector);
}

void SourceRoutingComponentNode::build()
{
    ComponentNode::build();
    auto* model = dynamic_cast<SourceRoutingComponent*>(getEngineObject());
    holdNodeOf(this, selector, model != nullptr ? model->getSource() : nullptr);
    if (selector != nullptr) {
        // Chooses the selector's process function, which the process methods of the derived nodes
        // call directly.
        selector->updateProcessFunc();
    }
    setHasSource(model != nullptr && model->getHasSource());
}

void SourceRoutingComponentNode::setHasSource(bool value) noexcept
{
    // Changes this one bit and leaves the other flags alone. The casts bring the result back from
    // int to the width of the field.
    nodeFlags = value ? uint8_t(nodeFlags | HAS_SOURCE_FLAG) : uint8_t(nodeFlags & ~HAS_SOURCE_FLAG);
}

void SourceRoutingComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // The message ends here even without an argument, in which case the flag keeps its value.
    if (messageId == HAS_SOURCE_MESSAGE) {
        if (arguments != nullptr && arguments->count > 0) {
            setHasSource(arguments->getBool(0));
        }
        return;
    }
    // The component layer's own messages (settings, channel count).
    ComponentNode::processMessage(messageId, arguments);
}

void SourceRoutingComponentNode::activate()
{
    active = true;
    if (selector != nullptr) {
        selector->activate();
    }
}

void SourceRoutingComponentNode::deactivate()
{
    active = false;
    if (selector != nullptr) {
        selector->deactivate();
    }
}

// After this the node behaves as if it had no selector: audio falls back to the connected input or
// silence, and notes come from the connected input.
void SourceRoutingComponentNode::forgetPart(EngineObjectNode* part)
{
    if (part == selector) {
        selector = nullptr;
    }
}

void AudioSourceRoutingComponentNode::build()
{
    SourceRoutingComponentNode::build();
    // Until the first process call the output leads to the shared silent stereo outport, so a
    // reader finds a valid buffer. Building again also drops an earlier fallback.
    output.setForward(engine::AudioOutport::getZeroOutport(2));
    fallback = nullptr;
}

uint32_t AudioSourceRoutingComponentNode::getOutputPortType(uint32_t index) const
{
    return STEREO_AUDIO;
}

engine::ProcessableAndProcessFunc AudioSourceRoutingComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AudioSourceRoutingComponentNode::process);
}

// Copies no samples and only redirects the output for the block. The selector's target comes
// first, then the fallback input, then silence.
void AudioSourceRoutingComponentNode::process(const engine::Context* context)
{
    engine::Outport* target = nullptr;
    if (selector != nullptr) {
        // Runs before the target is fetched, so that both the choice and its audio belong to this
        // block.
        selector->processFunc.call(context);
        target = selector->getAudioTarget();
    }
    if (target == nullptr) {
        target = fallback != nullptr ? const_cast<engine::Outport*>(fallback) : engine::AudioOutport::getZeroOutport(2);
    }
    output.setForward(target);
}

uint32_t AudioInputSourceRoutingComponentNode::getInputPortType(uint32_t index) const
{
    return NOTE_TRIGGERS;
}

// Stores the input as the fallback, which is heard only while the selector offers no target.
// Disconnecting with null leads back to silence.
void SidechainAudioSourceRoutingComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        fallback = outport;
    }
}

uint32_t SidechainAudioSourceRoutingComponentNode::getInputPortType(uint32_t index) const
{
    return STEREO_AUDIO;
}

NoteSourceRoutingComponentNode::~NoteSourceRoutingComponentNode()
{
    // Created in build and owned here. If build never ran the pointer is null and the delete does
    // nothing.
    delete output;
}

void NoteSourceRoutingComponentNode::build()
{
    SourceRoutingComponentNode::build();
    // A rebuild forgets the sounding notes and any pending release but keeps the existing output,
    // so pointers to it stay valid.
    notes.clear();
    flush = false;
    if (output == nullptr) {
        output = new engine::EventOutport(engine::port_type::kNoteEvents, OUTPUT_CAPACITY);
    }
}

engine::Outport* NoteSourceRoutingComponentNode::getOutport(engine::uint port)
{
    return port == 0 ? output : nullptr;
}

uint32_t NoteSourceRoutingComponentNode::getInputPortType(uint32_t index) const
{
    return engine::port_type::kNoteEvents;
}

uint32_t NoteSourceRoutingComponentNode::getOutputPortType(uint32_t index) const
{
    return engine::port_type::kNoteEvents;
}

// Null means that the selector supplies no notes, either because there is no selector or because
// it has no delayed notes to offer. Callers then turn to the connected input.
const engine::EventBufferBase* NoteSourceRoutingComponentNode::selectedNotes() const noexcept
{
    return selector != nullptr ? eventsOf(selector->getDelayedNotes()) : nullptr;
}

void NoteSourceRoutingComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    connected = outport;
    // Whatever the old input held would never be released otherwise.
    if (selectedNotes() == nullptr) {
        // Skipped while the selector supplies notes, because process then ignores the connected
        // input and none of its notes are sounding.
        flush = true;
    }
}

engine::ProcessableAndProcessFunc NoteSourceRoutingComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteSourceRoutingComponentNode::process);
}

// Writes pending releases first, then the block's input, and records the result in notes for a
// later flush.
void NoteSourceRoutingComponentNode::process(const engine::Context* context)
{
    // Taken before the selector runs. With nothing connected, notes that the selector starts to
    // offer during this run are therefore read from the next block on.
    const bool hasInput = connected != nullptr || selectedNotes() != nullptr;
    if (selector != nullptr) {
        selector->processFunc.call(context);
    }
    engine::EventBufferBase& out = *output->getBuffer();
    out.clear();
    bool released = false;
    if (flush) {
        if (notes.hasActiveNotes()) {
            // Ends the notes left over from the old input. The state is cleared so that a later
            // flush does not release them again.
            released = notes.appendReleases(out) > 0;
            notes.clear();
        }
        flush = false;
    }
    if (hasInput) {
        // Asked again because the selector has run since. Its notes take precedence, and the
        // connected input is used only when there are none.
        const engine::EventBufferBase* in = selectedNotes();
        if (in == nullptr) {
            in = eventsOf(connected);
        }
        if (in != nullptr) {
            for (uint32_t i = 0; i < in->count; ++i) {
                out.append(in->event<engine::NoteEvent>(i));
            }
        }
    }
    notes.trackAll(out);
    // Input events are copied in the order they arrive, so only releases placed ahead of them call
    // for a sort.
    if (released) {
        engine::sortNotesByTime(out);
    }
}

// --- destination components -----------------------------------------------------

DestinationRoutingComponentNode::~DestinationRoutingComponentNode()
{
    deleteHeldPart(pulled);
}

void DestinationRoutingComponentNode::build()
{
    ComponentNode::build();
    // The result is ignored on purpose: the call makes the shared outport exist now, before
    // getOutport is asked for it.
    emptyTriggerOutport();
    auto* model = dynamic_cast<DestinationRoutingComponent*>(getEngineObject());
    holdNodeOf(this, pulled, model != nullptr ? model->getSourceToPull() : nullptr);
    if (pulled != nullptr) {
        pulled->updateProcessFunc();
    }
}

// Every destination component returns the same shared outport, so nothing may write to it.
engine::Outport* DestinationRoutingComponentNode::getOutport(engine::uint port)
{
    return port == 0 ? emptyTriggerOutport() : nullptr;
}

void DestinationRoutingComponentNode::activate()
{
    active = true;
    if (pulled != nullptr) {
        // Only the flag is set on the pulled node, unlike the source components, which call the
        // selector's activate.
        pulled->active = true;
    }
}

void DestinationRoutingComponentNode::deactivate()
{
    active = false;
    if (pulled != nullptr) {
        pulled->active = false;
    }
}

void DestinationRoutingComponentNode::forgetPart(EngineObjectNode* part)
{
    if (part == pulled) {
        pulled = nullptr;
    }
}

void AudioOutDestinationRoutingComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    // A device's output is only read through the source, never written.
    auto* audio = static_cast<engine::AudioOutport*>(const_cast<engine::Outport*>(outport));
    // The two kinds of source take the outport through different setters. With another kind, or
    // with no pulled node, the connection is ignored. The port number is not looked at.
    if (auto* send = dynamic_cast<SendAudioSourceNode*>(pulled)) {
        send->setPulledOutport(audio);
    } else if (auto* selectable = dynamic_cast<SelectableAudioSourceNode*>(pulled)) {
        selectable->setSourceOutport(audio);
    }
}

uint32_t AudioOutDestinationRoutingComponentNode::getInputPortType(uint32_t index) const
{
    return STEREO_AUDIO;
}

engine::ProcessableAndProcessFunc AudioOutDestinationRoutingComponentNode::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AudioOutDestinationRoutingComponentNode::process);
}

// Has no output of its own to fill: the pulled source reads the device's outport and does the
// work.
void AudioOutDestinationRoutingComponentNode::process(const engine::Context* context)
{
    if (pulled != nullptr) {
        pulled->processFunc.call(context);
    }
}

void NoteOutDestinationRoutingComponentNode::build()
{
    DestinationRoutingComponentNode::build();
    // A second, typed pointer to the node that pulled already holds, so process needs no cast per
    // block. It is null when the node is of another kind, and it owns nothing.
    noteSource = dynamic_cast<SelectableNoteSourceNode*>(pulled);
}

void NoteOutDestinationRoutingComponentNode::forgetPart(EngineObjectNode* part)
{
    DestinationRoutingComponentNode::forgetPart(part);
    // Both pointers name the same node, so clearing only pulled would leave process calling
    // setMidiChannel on a node that is gone.
    if (part == noteSource) {
        noteSource = nullptr;
    }
}

// The notes outport goes straight to the source node, while the channel outport is kept here and
// read in each block. Other ports are ignored.
void NoteOutDestinationRoutingComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == NOTES_INPORT) {
        if (noteSource != nullptr) {
            noteSource->setSourceOutport(const_cast<engine::Outport*>(outport));
        }
    } else if (port == CHANNEL_INPORT) {
        channelInput = outport;
    }
}

uint32_t NoteOutDestinationRoutingComponentNode::getInputPortType(uint32_t index) const
{
    if (index == NOTES_INPORT) {
        return engine::port_type::kNoteEvents;
    }
    if (index == CHANNEL_INPORT) {
        return INT_VALUES;
    }
    // Only the two ports above exist, so any other index is reported as an illegal state that
    // names it.
    BASE_ILLEGAL_STATE(base::core::String(("Unknown port index " + std::to_string(index)).c_str()));
}

engine::ProcessableAndProcessFunc NoteOutDestinationRoutingComponentNode::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteOutDestinationRoutingComponentNode::process);
}

void NoteOutDestinationRoutingComponentNode::process(const engine::Context* context)
{
    SelectableNoteSourceNode* source = noteSource;
    const engine::EventBufferBase* channels = eventsOf(channelInput);
    // Only the first value of the block counts: values 3 and 5 select 3. A block without values
    // leaves the channel as it was.
    if (source != nullptr && channels != nullptr && channels->count > 0) {
        // Marks the connected destination's channels when it changes.
        source->setMidiChannel(channels->event<engine::IntEvent>(0).value);
    }
    if (pulled != nullptr) {
        // Follows the channel update, so this block's notes already go out with the new channel.
        pulled->processFunc.call(context);
    }
}

} // namespace tmo::core
