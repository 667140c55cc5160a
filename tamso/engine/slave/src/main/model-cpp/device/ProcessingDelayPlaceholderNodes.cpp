/*
 * Lets a signal through untouched while watching an integer event stream that carries a latency.
 * Port 0 is not copied: the node's outport merely forwards to whatever is connected there. Port 1
 * is kept as latencySource, and only while it is set does the node have a process function,
 * readLatency, which posts the newest usable value to the component as LATENCY_REPORT. The audio
 * and note subclasses differ in their signal type and in the outport that stands in for a missing
 * source.
 */
#include "tmo/device/ProcessingDelayPlaceholderNodes.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::common_atoms {

ProcessingDelayPlaceholderComponentNode::ProcessingDelayPlaceholderComponentNode(core::EngineObject* component,
                                                                                 uint32_t signalType)
    : ComponentNode(component), signalType(signalType), builtUnder(core::activeNodeManager())
{
}

uint32_t ProcessingDelayPlaceholderComponentNode::getInputPortType(uint32_t index) const
{
    return index == 0 ? signalType : index == 1 ? INT_EVENTS : DEFAULT_PORT_TYPE;
}

void ProcessingDelayPlaceholderComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port == 0) {
        output().setForward(const_cast<engine::Outport*>(outport != nullptr ? outport : nothing()));
    } else if (port == 1) {
        latencySource = outport;
        // Whether there is anything to run depends on latencySource, so the process function is
        // chosen again after the change.
        updateProcessFunc();
    }
}

engine::ProcessableAndProcessFunc ProcessingDelayPlaceholderComponentNode::chooseProcessFunc(
    engine::ProcessableOptions*)
{
    return latencySource != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &ProcessingDelayPlaceholderComponentNode::readLatency)
               : engine::ProcessableAndProcessFunc{};
}

void ProcessingDelayPlaceholderComponentNode::readLatency(const engine::Context*)
{
    // The buffer at the end of the source's forward chain, when it holds events.
    const engine::Outport* owner = latencySource != nullptr ? latencySource->getFinalOutport() : nullptr;
    const auto* events = dynamic_cast<const engine::EventOutport*>(owner);
    const engine::EventBufferBase* buffer = events != nullptr ? events->getBuffer() : nullptr;
    if (buffer == nullptr || buffer->count == 0 || buffer->elementSize < 8) {
        return;
    }
    // Only the last event of the block counts. It is skipped if it was carried over or lies
    // outside the range: 65535 is still reported, 65536 and -1 are not.
    const auto& last = buffer->event<engine::IntEvent>(buffer->count - 1u);
    if (last.time == INT32_MAX || last.time == engine::kCarriedOver || last.value < 0 || last.value > 65535) {
        return;
    }
    // The manager that was active at construction is preferred; the engine's own is only the
    // fallback.
    core::NodeManager* manager = builtUnder;
    if (manager == nullptr) {
        auto* engine = dynamic_cast<core::TamsoEngine*>(engine::Engine::instance);
        manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    }
    if (manager == nullptr || getEngineObject() == nullptr) {
        return;
    }
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(last.value);
    manager->sendMessageToComponent(getEngineObject(), LATENCY_REPORT, arguments);
}

AudioProcessingDelayPlaceholderComponentNode::AudioProcessingDelayPlaceholderComponentNode(
    core::EngineObject* component)
    : ProcessingDelayPlaceholderComponentNode(component, STEREO_AUDIO)
{
    // Set here and not in the base constructor, because the override of nothing() cannot be
    // reached while the base is being built.
    signal.setForward(nothing());
}

engine::Outport* AudioProcessingDelayPlaceholderComponentNode::nothing() const
{
    return engine::AudioOutport::getZeroOutport(2);
}

NoteProcessingDelayPlaceholderComponentNode::NoteProcessingDelayPlaceholderComponentNode(
    core::EngineObject* component)
    : ProcessingDelayPlaceholderComponentNode(component, NOTE_EVENTS)
{
    signal.setForward(nothing());
}

engine::Outport* NoteProcessingDelayPlaceholderComponentNode::nothing() const
{
    return engine::EventOutport::getEmptyNoteOutport();
}

} // namespace tmo::common_atoms
