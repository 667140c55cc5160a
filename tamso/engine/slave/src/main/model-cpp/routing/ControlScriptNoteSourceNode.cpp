#include "tmo/routing/ControlScriptNoteSourceNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "midiserver/MidiProvider.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/routing/NoteLatchComponent.h"
#include "tmo/routing/NoteLatchComponentNode.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"

namespace tmo::core {

bool isNoteInputGathered(int32_t id) noexcept
{
    if (id < 0 || id >= 512) {
        return false;
    }
    return (noteInputGatherBits[id / 64].load(std::memory_order_relaxed) >> (id % 64) & 1) != 0;
}

ControlScriptNoteSourceNode::ControlScriptNoteSourceNode(EngineObject* source) : BufferedNoteSourceNode(source)
{
    if (auto* model = dynamic_cast<ControlScriptNoteSource*>(source)) {
        noteInputId = model->getControlSurfaceNoteInputId();
    }
}

ControlScriptNoteSourceNode::~ControlScriptNoteSourceNode()
{
    deleteHeldPart(led);
    deleteHeldPart(arpeggiator);
    deleteHeldPart(latch);
}

void ControlScriptNoteSourceNode::build()
{
    BufferedNoteSourceNode::build();
    auto* model = dynamic_cast<ControlScriptNoteSource*>(getEngineObject());
    engine::Outport* notes = &ownOutport;
    holdNodeOf(this, latch, model != nullptr ? model->getNoteLatch() : nullptr);
    if (latch != nullptr) {
        latch->connectInport(0, notes);
        latch->updateProcessFunc();
        notes = latch->getOutport(0);
    }
    holdNodeOf(this, arpeggiator, model != nullptr ? model->getArpeggiator() : nullptr);
    if (arpeggiator != nullptr) {
        arpeggiator->connectInport(0, notes);
        arpeggiator->updateProcessFunc();
        notes = arpeggiator->getOutport(0);
    }
    holdNodeOf(this, led, model != nullptr ? model->getNoteLed() : nullptr);
    if (led != nullptr) {
        led->connectInport(0, notes);
        led->updateProcessFunc();
    }
    noteOutport = notes;
}

void ControlScriptNoteSourceNode::forgetPart(EngineObjectNode* part)
{
    if (part == latch) {
        latch = nullptr;
    } else if (part == arpeggiator) {
        arpeggiator = nullptr;
    } else if (part == led) {
        led = nullptr;
    }
}

void ControlScriptNoteSourceNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == INCLUDE_IN_ALL_INPUTS_MESSAGE && arguments != nullptr && arguments->count > 0) {
        includeInAllInputs = arguments->getBool(0);
    }
}

void ControlScriptNoteSourceNode::activate()
{
    active = true;
    for (engine::Processable* part : {static_cast<engine::Processable*>(latch),
                                      static_cast<engine::Processable*>(arpeggiator),
                                      static_cast<engine::Processable*>(led)}) {
        if (part != nullptr) {
            part->activate();
        }
    }
}

void ControlScriptNoteSourceNode::deactivate()
{
    active = false;
    for (engine::Processable* part : {static_cast<engine::Processable*>(latch),
                                      static_cast<engine::Processable*>(arpeggiator),
                                      static_cast<engine::Processable*>(led)}) {
        if (part != nullptr) {
            part->deactivate();
        }
    }
}

engine::ProcessableAndProcessFunc ControlScriptNoteSourceNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ControlScriptNoteSourceNode::process);
}

void ControlScriptNoteSourceNode::process(const engine::Context* context)
{
    engine::EventBufferBase& events = getEventBuffer();
    events.clear();
    if (noteInputId >= 0) {
        converter.output = &events;
        converter.rampFrames = int32_t(context->sampleRate * 0.02);
        uint64_t words[MESSAGES_PER_READ];
        int32_t read;
        do {
            read = readNoteInputEvents(uint32_t(noteInputId), words, MESSAGES_PER_READ, context);
            for (int32_t i = 0; i < read; ++i) {
                const engine::MidiEvent message{engine::time_fx1616(uint32_t(words[i])), uint32_t(words[i] >> 32)};
                converter.processMidiMessage(&ownOutport, message);
            }
        } while (read == MESSAGES_PER_READ);
        converter.endBlock(context);
    }
    for (engine::Processable* part : {static_cast<engine::Processable*>(latch),
                                      static_cast<engine::Processable*>(arpeggiator),
                                      static_cast<engine::Processable*>(led)}) {
        if (part != nullptr) {
            part->processFunc.call(context);
        }
    }
}

} // namespace tmo::core
