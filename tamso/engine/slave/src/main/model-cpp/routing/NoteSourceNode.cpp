/*
 * Gives note sources their own event buffer and, for three kinds of source, an attached led node
 * that reads the same buffer. The led node is created in build, follows the source's activation
 * and runs when runLed is called.
 */
#include "tmo/routing/NoteSourceNode.h"

#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "tmo/routing/ComputerKeyboardSource.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/routing/OmniNoteSource.h"
#include "tmo/routing/OnscreenKeyboardSource.h"

namespace tmo::core {

BufferedNoteSourceNode::BufferedNoteSourceNode(EngineObject* source)
    : NoteSourceNode(source), ownOutport(engine::port_type::kNoteEvents, INITIAL_EVENT_CAPACITY)
{
    // Points at a member, so the outport lives exactly as long as the node.
    noteOutport = &ownOutport;
}

namespace {

// Tries each source type that has a led. Any other source gives null, and the node then works
// without one.
NoteLedAtom* noteLedOf(EngineObject* source)
{
    if (auto* computer = dynamic_cast<ComputerKeyboardSource*>(source)) {
        return computer->getNoteLed();
    }
    if (auto* onscreen = dynamic_cast<OnscreenKeyboardSource*>(source)) {
        return onscreen->getNoteLed();
    }
    if (auto* omni = dynamic_cast<OmniNoteSource*>(source)) {
        return omni->getNoteLed();
    }
    return nullptr;
}

} // namespace

LedNoteSourceNode::~LedNoteSourceNode()
{
    deleteHeldPart(led);
}

void LedNoteSourceNode::build()
{
    BufferedNoteSourceNode::build();
    holdNodeOf(this, led, noteLedOf(getEngineObject()));
    if (led != nullptr) {
        // The led listens to the same outport that the source fills, so no events are copied for
        // it.
        led->connectInport(0, &ownOutport);
        led->updateProcessFunc();
    }
}

void LedNoteSourceNode::activate()
{
    active = true;
    if (led != nullptr) {
        led->activate();
    }
}

void LedNoteSourceNode::deactivate()
{
    active = false;
    if (led != nullptr) {
        led->deactivate();
    }
}

// Drops the pointer so that the led is not run or deleted through this node afterwards.
void LedNoteSourceNode::forgetPart(EngineObjectNode* part)
{
    if (part == led) {
        led = nullptr;
    }
}

// The led sees whatever ownOutport holds at this moment, so the block's events have to be written
// before the call.
void LedNoteSourceNode::runLed(const engine::Context* context)
{
    if (led != nullptr) {
        led->processFunc.call(context);
    }
}

} // namespace tmo::core
