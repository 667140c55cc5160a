/*
 * Takes the clock and transport messages of one MIDI input and passes them to the inherited
 * follow() in each processed chunk. chooseProcessFunc() looks up the input's queue through the
 * source node, so a new source takes effect by way of updateProcessFunc(). The queue's
 * clockSlaveEnabled flag is set while the node follows it, and cleared when the node stops
 * following, changes queue or is destroyed.
 */
#include "tmo/master/MidiClockSlaveComponentNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "tmo/routing/DirectMidiNoteSourceNode.h"
#include "tmo/control/DiscreteValueAtomNode.h"

namespace tmo::core {

namespace {

int32_t samplesOf(double milliseconds, double sampleRate) noexcept
{
    return saturatingInt32(milliseconds * 0.001 * sampleRate);
}

// Drops what a ring holds; the reader's side, on the audio thread.
template <class Queue>
void empty(Queue& queue) noexcept
{
    // Moving the read index up to the write index discards everything without visiting the
    // entries.
    queue.read.store(queue.write.load(std::memory_order_acquire), std::memory_order_release);
}

// The rings are emptied when switching on as well as off, so ticks left from an earlier spell do
// not reach follow().
void attach(MidiSystem::MidiInputDispatch& queue, bool value) noexcept
{
    queue.clockSlaveEnabled.store(value, std::memory_order_release);
    empty(queue.tickQueue);
    empty(queue.transportQueue);
}

} // namespace

MidiClockSlaveComponentNode::MidiClockSlaveComponentNode(EngineObject* component, EngineObjectNode* sourceNode,
                                                         double offsetMs, double sampleRate)
    : ComponentNode(component), MidiClockFollower(sampleRate), sourceNode(sourceNode), sampleRate(sampleRate)
{
    offset = samplesOf(offsetMs, sampleRate);
}

MidiClockSlaveComponentNode::~MidiClockSlaveComponentNode()
{
    if (inputQueue != nullptr && followed) {
        attach(*inputQueue, false);
    }
}

MidiSystem::MidiInputDispatch* MidiClockSlaveComponentNode::queueOfSource() const noexcept
{
    auto* source = dynamic_cast<DirectMidiNoteSourceNode*>(sourceNode);
    // A negative index would become a huge device number in the unsigned cast below.
    if (source == nullptr || !source->opened || source->deviceIndex < 0) {
        return nullptr;
    }
    MidiSystem::MidiInput* input = ::midiInput(uint32_t(source->deviceIndex));
    return input != nullptr ? &input->dispatch : nullptr;
}

// Leaving a followed queue also clears followed, so its replacement stays switched off until
// setFollowed(true) is called again. The last step applies when the same queue is set again, or
// when following was requested while there was no queue.
void MidiClockSlaveComponentNode::useQueue(MidiSystem::MidiInputDispatch* queue)
{
    if (queue != inputQueue && inputQueue != nullptr && followed) {
        attach(*inputQueue, false);
        followed = false;
    }
    inputQueue = queue;
    sourceActive = queue != nullptr;
    if (inputQueue != nullptr && followed) {
        attach(*inputQueue, true);
    }
}

engine::ProcessableAndProcessFunc MidiClockSlaveComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Choosing has a side effect: it switches the node to the source's current queue. Without a
    // queue there is nothing to process.
    useQueue(queueOfSource());
    if (inputQueue == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &MidiClockSlaveComponentNode::process);
}

void MidiClockSlaveComponentNode::setFollowed(bool value)
{
    // A repeated value returns early, so the rings are not emptied in the middle of following.
    // Without a queue the value is only remembered, and useQueue() applies it later.
    if (value == followed) {
        return;
    }
    followed = value;
    if (inputQueue != nullptr) {
        attach(*inputQueue, value);
    }
}

void MidiClockSlaveComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case sourceMessage:
        // A message without a value removes the source; either way the queue is then looked up
        // afresh.
        sourceNode = hasValue ? static_cast<EngineObjectNode*>(arguments->getPointer(0)) : nullptr;
        updateProcessFunc();
        break;
    case offsetMessage:
        if (hasValue) {
            offset = samplesOf(arguments->getDouble(0), sampleRate);
        }
        break;
    case smoothnessMessage:
        // A smoothness without a value would make every tempo NaN.
        if (hasValue && std::isfinite(arguments->getDouble(0))) {
            smoothness = arguments->getDouble(0);
        }
        break;
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

void MidiClockSlaveComponentNode::process(const engine::Context* context)
{
    if (inputQueue != nullptr) {
        follow(inputQueue->transportQueue, inputQueue->tickQueue, *context);
    }
}

} // namespace tmo::core
